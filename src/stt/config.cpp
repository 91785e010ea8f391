#include "stt/config.hpp"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include "log.hpp"
#include "text/utf8.hpp"

namespace tovra::stt {
namespace {

constexpr log::Target kLogTarget = "tovra::stt";

// The document as it ships; the three keys for people are skipped when read.
constexpr std::string_view kBuiltin = R"json({
  "version": 1,
  "updatedAt": "2026-10-08",
  "note": "ถอดเสียงผ่าน OpenRouter ด้วยคีย์ของผู้ใช้เอง ใช้เมื่อผู้ใช้ใส่คีย์ OpenRouter แล้วเท่านั้น ไม่มีคีย์ = ถอดในเครื่องด้วย Whisper เหมือนเดิม · เวลาของบทพูดวัดในเครื่องเสมอด้วย Silero VAD ส่งให้ OpenRouter ทีละช่วงเสียงพูดเพื่อเอาข้อความ (Grok ส่งไฟล์ยาวทั้งไฟล์ จะรวมประโยคซ้ำเหลือครั้งเดียวและให้เวลามาก้อนเดียว วัดแล้ว 2569-09-23) · maxWindowSeconds = ความยาวสูงสุดของเสียงต่อ 1 คำขอ Tovra บังคับเองไม่พึ่ง -vmsd ของ vad-cli (วัดแล้ว 2569-09-24 เสียงพูดต่อเนื่อง 38 วินาที คืนมาช่วงเดียวแม้ตั้ง -vmsd 5) ช่วงที่ยาวเกินถูกตัดในเครื่องกลางจังหวะเงียบที่ยาวที่สุดใน 5 วินาทีสุดท้ายก่อนถึงขีดจำกัด (= รอยต่อประโยค) ถ้าไม่มีใช้จังหวะเงียบอื่นที่ยังทัน ถ้าเสียงรบกวนดังจนไม่มีเฟรมไหนเงียบพอ จะผ่อนเกณฑ์จาก 0.15 เป็น 0.30 และ 0.50 เท่าของค่ากลางก่อนยอมตัดตรงที่เบาที่สุด ช่วงที่สั้นกว่าขีดจำกัดมากไม่เป็นไร รอยตัดชนกันพอดีจึงไม่มีคำไหนถูกส่งซ้ำสองครั้ง (วัดแล้ว 2569-09-24 ตัดกลางจังหวะเงียบ 120 ms แต่ยังอยู่กลางประโยค Grok ฟัง \"แล้ว\" เป็น \"เรา\" เสียงเงียบนำหน้าช่วยไม่ได้ ต้องตัดที่รอยต่อประโยค) · ผลถอดเสียงเก่าที่มีช่วงยาวเกิน maxWindowSeconds + 1 วินาที คือผลจากบั๊กนี้ จะถอดใหม่ให้อัตโนมัติ (จ่ายเฉพาะช่วงที่เปลี่ยนจริง) ของที่ไม่โดนบั๊กใช้ของเดิมต่อ · ขอ timestamp_granularities word+segment มาด้วยทุกคำขอ ราคาเท่าเดิม (วัดแล้ว 2569-09-24) ได้เวลาของแต่ละโทเคนในช่วงนั้น (ไทยมาทีละตัวอักษร สระ/วรรณยุกต์นับเป็นโทเคนของตัวเอง คำอังกฤษมาทั้งคำ ต่อกันแล้วเท่ากับข้อความที่ตัดช่องว่างออก) Tovra เอามาเทียบกับข้อความทีละตัวอักษรแล้วแบ่งเป็นวลีตามช่องว่าง/เครื่องหมายจบประโยค เก็บไว้ใน segments[].phrases ของหลักฐาน ขอบเขตของ segment ยังเป็นของ VAD ในเครื่องเหมือนเดิม วลีถูกบีบให้อยู่ในช่วงนั้นเสมอ เทียบไม่ติด/ไม่มี words (เช่นผลเก่าในแคช) = ไม่มี phrases ใช้เวลาระดับช่วงเหมือนเดิม ·language auto = แบ่งคลิปเป็น 4 ส่วน ส่งช่วงที่ยาวที่สุดของแต่ละส่วนไปตรวจภาษาก่อนโดยไม่ระบุภาษา แล้วใช้ภาษาที่ตอบตรงกันมากที่สุดกับช่วงที่เหลือ (เท่ากันให้ภาษาที่มีเสียงพูดยาวกว่า) ถ้าไม่มีภาษาไหนได้ถึงครึ่งจะไม่บังคับภาษา ข้อความของช่วงที่ส่งไปตรวจใช้ต่อเลยไม่จ่ายซ้ำ (วัดแล้ว 2569-09-24 คลิปพูดไทยที่จบด้วยเพลงอังกฤษ ช่วงยาวสุดตรวจได้ en) · padMs = เสียงจริงนำหน้า/ท้ายช่วง น้อยกว่า 250 แล้วคำไทยต้นช่วงกลายเป็นอังกฤษ (วัดแล้ว) · เปลี่ยนรุ่นได้โดยวางไฟล์ชื่อเดียวกันไว้ในโฟลเดอร์ข้อมูลของแอป เปลี่ยนรุ่นแล้วต้องวัดราคาใหม่และแก้ราคาบนหน้าใส่คีย์ · textModel (2569-10-08) = ความเห็นที่สองเรื่อง \"ข้อความ\" ต่อช่วงเสียงเดียวกัน (Gemini 3.1 Flash-Lite ถอดไทยถูกกว่า Grok ใน 12 คลิป แต่บอกเวลาเองไม่ได้ ท้ายประโยคพลาด 1.4–2.2 วินาที) ข้อความของมันใช้เวลาของคำจาก Grok ถ้าเรียงตรงกัน ≥ 3/4 ไม่งั้นใช้เวลาระดับช่วง ล้มเหลว = ใช้ข้อความ Grok เหมือนเดิม · เว้นว่าง = ปิด",
  "model": "x-ai/grok-stt-1.0",
  "endpoint": "https://openrouter.ai/api/v1",
  "language": "auto",
  "maxWindowSeconds": 15,
  "padMs": 250,
  "concurrency": 6,
  "textModel": "google/gemini-3.1-flash-lite"
}
)json";

std::mutex& dir_mutex() {
  static std::mutex m;
  return m;
}
std::optional<std::filesystem::path>& stored_dir() {
  static std::optional<std::filesystem::path> d;
  return d;
}

std::string trim(std::string_view s) {
  auto ws = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return std::string(s);
}

bool is_auto(std::string_view s) {
  std::string t = trim(s);
  if (t.empty()) return true;
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return t == "auto";
}

}  // namespace

const json::Schema<SttConfig>& SttConfig::json_schema() {
  static const json::Schema<SttConfig> s(
      "SttConfig", json::UnknownKeys::Skip,
      {json::field<&SttConfig::model>("model", json::Need::Required),
       json::field<&SttConfig::endpoint>("endpoint", json::Need::Required),
       json::field<&SttConfig::language>("language", json::Need::Required),
       json::field<&SttConfig::max_window_seconds>("maxWindowSeconds", json::Need::Required),
       json::field<&SttConfig::pad_ms>("padMs", json::Need::Required),
       json::field<&SttConfig::concurrency>("concurrency", json::Need::Required),
       json::field<&SttConfig::text_model>("textModel", json::Need::Defaulted)});
  return s;
}

SttConfig SttConfig::json_start() {
  // An absent textModel reads as off, not as the built-in model.
  SttConfig c;
  c.text_model.reset();
  return c;
}

std::string_view builtin_document() { return kBuiltin; }

SttConfig builtin_config() {
  static const SttConfig parsed = [] {
    auto r = json::read_text<SttConfig>(kBuiltin);
    if (!r) std::abort();  // the shipped document always parses
    return *r;
  }();
  return parsed;
}

void set_data_dir(const std::filesystem::path& dir) {
  std::lock_guard lock(dir_mutex());
  if (!stored_dir()) stored_dir() = dir;
}

std::optional<std::filesystem::path> data_dir() {
  std::lock_guard lock(dir_mutex());
  return stored_dir();
}

SttConfig config() { return config_in(data_dir()); }

SttConfig config_in(const std::optional<std::filesystem::path>& dir) {
  if (!dir) return builtin_config();
  std::ifstream in(*dir / kConfigFileName, std::ios::binary);
  if (!in) return builtin_config();
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return builtin_config();
  const std::string text = std::move(buf).str();
  if (!text::is_valid_utf8(text)) return builtin_config();
  auto parsed = json::from_text<SttConfig>(text);
  if (!parsed) {
    log::warn(kLogTarget, "stt model file is unreadable: " + parsed.error().text());
    return builtin_config();
  }
  return std::move(*parsed);
}

std::string engine_of(const SttConfig& c) { return "openrouter/" + c.model + "+align4+tovra-vad-windows1"; }
std::string engine() { return engine_of(config()); }

bool is_cloud_engine(std::string_view label) {
  return label.starts_with("openrouter/") && label.ends_with("tovra-vad-windows1");
}

std::int64_t max_window_ms(const SttConfig& c) {
  const std::int64_t seconds = c.max_window_seconds < 6 ? 5 : static_cast<std::int64_t>(c.max_window_seconds);
  return seconds * 1000;
}

std::size_t request_concurrency(const SttConfig& c) {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(c.concurrency, 1, 8));
}

std::string endpoint_base(const SttConfig& c) {
  std::string e = c.endpoint;
  while (!e.empty() && e.back() == '/') e.pop_back();
  return e;
}

std::optional<std::string> forced_language(const SttConfig& c) {
  if (is_auto(c.language)) return std::nullopt;
  return trim(c.language);
}

std::optional<std::string> language_for(const SttConfig& c, const std::optional<std::string>& hint) {
  if (auto forced = forced_language(c)) return forced;
  if (hint && !is_auto(*hint)) return trim(*hint);
  return std::nullopt;
}

std::optional<std::string> second_opinion_model(const SttConfig& c) {
  if (!c.text_model) return std::nullopt;
  std::string t = trim(*c.text_model);
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace tovra::stt
