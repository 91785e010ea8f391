#include "render/timing_revision.hpp"

#include "hash/sha256.hpp"

namespace tovra::render::spec {

Result<int64_t> timing_revision_of(db::Connection& project, const std::string& clip_id, bool extended) {
  auto st = TRY(project.prepare("SELECT * FROM storyboard_scenes WHERE clip_id=?1 ORDER BY ordinal, id"));
  TRY(st.bind(1, clip_id));
  std::string text = extended ? "timing2\n" : "timing\n";
  while (TRY(st.step())) {
    for (int c = 0; c < st.column_count(); ++c) {
      text += st.is_null(c) ? std::string("\x01") : st.text(c);
      text += '\x1f';
    }
    text += '\x1e';
  }
  const std::string hex = hash::sha256_hex(text).substr(0, 15);  // 60 bits: always a positive int64
  return static_cast<int64_t>(std::stoll(hex, nullptr, 16));
}

}  // namespace tovra::render::spec
