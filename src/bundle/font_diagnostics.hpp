// A clip's font diagnostics: how each font face that its scenes' motion
// compositions request resolves, each requested face once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bundle/scene.hpp"
#include "render/composition/font_diagnostic.hpp"

namespace tovra::bundle {

// The diagnostics of one scene's stored motion text, or none when the
// text is not JSON or not a composition. The composition reader is not part
// of this build yet, so every scene contributes nothing for now; this
// is the one place to call it once it lands.
std::optional<std::vector<render::composition::FontDiagnostic>> composition_font_diagnostics(
    const std::string& motion_spec_json);

// Appends `more` to `list`, skipping a face already listed: the key is the
// lower-cased family, the weight and the lower-cased style.
void add_font_diagnostics(std::vector<render::composition::FontDiagnostic>& list,
                          const std::vector<render::composition::FontDiagnostic>& more);

// Over the scenes in order, each scene's diagnostics once per face.
std::vector<render::composition::FontDiagnostic> clip_font_diagnostics(const std::vector<SceneB>& scenes);

}  // namespace tovra::bundle
