#include "mcp/motion_schemas/motion_schemas.hpp"

#include <nlohmann/json.hpp>

namespace tovra::mcp {
namespace {

using json::Value;

Value string_type() { return {{"type", "string"}}; }
Value any_objects() { return {{"type", "array"}, {"items", {{"type", "object"}}}}; }
Value with_description(Value schema, const char* description) {
  schema["description"] = description;
  return schema;
}

}  // namespace

Value motion_spec_schema() {
  Value composition = {
      {"type", "object"},
      {"required", {"markup"}},
      {"description", "Same fields and authoring rules as preview_composition's composition; preview it there first."},
      {"properties", {{"markup", string_type()}, {"css", string_type()}, {"animation", string_type()}}}};
  Value properties = {
      {"template",
       {{"enum", {"hook-card", "bullet-list", "cta-card", "custom", "blank"}},
        {"description",
         "hook-card: one big line \u00b7 bullet-list: headline + up to 4 lines \u00b7 cta-card: one instruction on a "
         "colour block \u00b7 blank: background only"}}},
      {"composition", std::move(composition)},
      {"composition_path", with_description(string_type(), "Same as preview_composition's composition_path.")},
      {"composition_sha256", with_description(string_type(), "preview_composition's digest; must still match.")},
      {"headline", with_description(string_type(), "the big line; the instruction itself on a cta-card")},
      {"sub", with_description(string_type(), "the quieter line under it; not drawn on a bullet-list")},
      {"bullets", {{"type", "array"},
                   {"items", string_type()},
                   {"description", "bullet-list only: up to 4 short lines, in reading order"}}},
      {"brand", with_description(string_type(),
                                 "caps line above; omitted = project brand, \"none\" = no line, or channel/owner name")},
      {"tone", {{"enum", {"dark", "light", "warm"}},
                {"description", "colour set; the project's brand colours win when it has any"}}},
      {"duration_ms", {{"type", "integer"},
                       {"description", "how long the card holds; the spoken line's own length by default"}}}};
  return {{"type", "object"},
          {"description",
           "source_kind motion/mixed: the card or overlay to draw; a mixed scene needs a non-empty spec plus verified "
           "footage evidence."},
          {"properties", std::move(properties)}};
}

Value editable_motion_schema() {
  Value number = {{"type", "number"}};
  Value transform = {
      {"type", "object"},
      {"additionalProperties", false},
      {"required", {"scaleX", "scaleY", "positionX", "positionY"}},
      {"properties",
       {{"scaleX", {{"type", "number"}, {"minimum", 0.01}}},
        {"scaleY", {{"type", "number"}, {"minimum", 0.01}}},
        {"positionX", number},
        {"positionY", number}}}};
  Value hold = {{"type", "object"},
                {"additionalProperties", false},
                {"required", {"sourceAtMs", "durationMs"}},
                {"properties",
                 {{"sourceAtMs", {{"type", "integer"}, {"minimum", 0}}},
                  {"durationMs", {{"type", "integer"}, {"minimum", 1}}}}}};
  Value filter = {
      {"type", "object"},
      {"additionalProperties", false},
      {"required", {"kind"}},
      {"properties",
       {{"kind",
         {{"enum", {"grayscale", "blur", "brightness", "contrast", "saturation", "hue", "sepia", "sharpen", "vignette"}}}},
        {"radius", number},
        {"amount", number},
        {"degrees", number}}}};
  Value baked = {
      {"type", "object"},
      {"description",
       "Only for a mixed scene whose motion_spec effect is baked into the picture (CapCut gets it flattened); masks, "
       "zooms and highlights need no bakedFallback."},
      {"additionalProperties", false},
      {"required", {"scope", "reason", "effects"}},
      {"properties",
       {{"scope", {{"enum", {"overlay", "scene"}}}},
        {"reason", {{"type", "string"}, {"minLength", 1}}},
        {"effects", {{"type", "array"}, {"minItems", 1}, {"items", {{"type", "string"}, {"minLength", 1}}}}}}}};
  Value properties = {
      {"speed", {{"type", "number"}, {"minimum", 0.05}, {"maximum", 32}}},
      {"fit", {{"enum", {"fill", "fit"}}}},
      {"transform", std::move(transform)},
      {"keyframes", with_description(any_objects(), "Moved: set_scene_camera keys")},
      {"zooms", with_description(any_objects(), "Moved: set_scene_camera")},
      {"masks", with_description(any_objects(), "Moved: set_scene_masks")},
      {"highlights", with_description(any_objects(), "Spotlight {fromMs,toMs,x,y,w,h,dim?,fadeMs?,outline?}; MP4 only")},
      {"holds", {{"type", "array"}, {"items", std::move(hold)}}},
      {"videoFilters", {{"type", "array"}, {"maxItems", 8}, {"items", std::move(filter)}}},
      {"bakedFallback", std::move(baked)}};
  return {{"type", "object"},
          {"additionalProperties", false},
          {"description",
           "Footage/mixed motion; omit = plain fill. Patch: merged into the saved one (lists replace, null clears). "
           "Source = the cut, length = span \u00f7 speed + holds (derived). x,y,w,h 0..1 of the source frame; times "
           "scene ms after speed."},
          {"properties", std::move(properties)}};
}

}  // namespace tovra::mcp
