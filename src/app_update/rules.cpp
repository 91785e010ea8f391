#include "app_update/rules.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "env.hpp"
#include "text/utf8.hpp"

namespace tovra::app_update {

bool env_yes(const char* name) { return env::switch_on(name); }

std::string default_endpoint(std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  return std::string(base_url) + "/api/app-update";
}

std::string resolved_endpoint(std::string_view base_url) {
  if (auto v = env::get("TOVRA_UPDATE_URL")) {
    std::string_view trimmed = text::trim(*v);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return default_endpoint(base_url);
}

std::optional<uint64_t> announced_bytes(const nlohmann::json& manifest, std::string_view target) {
  if (!manifest.is_object()) return std::nullopt;
  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) return std::nullopt;
  auto entry = platforms->find(std::string(target) + "-x86_64");
  if (entry == platforms->end()) entry = platforms->find(std::string(target));
  if (entry == platforms->end() || !entry->is_object()) return std::nullopt;
  auto bytes = entry->find("bytes");
  if (bytes == entry->end()) return std::nullopt;
  if (bytes->is_number_unsigned()) return bytes->get<uint64_t>();
  if (bytes->is_number_integer() && bytes->get<int64_t>() >= 0) return static_cast<uint64_t>(bytes->get<int64_t>());
  return std::nullopt;
}

uint64_t required_room(std::optional<uint64_t> announced) {
  if (!announced) return kGiB;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t tripled = *announced > kMax / 3 ? kMax : *announced * 3;
  return std::max(tripled, kGiB);
}

std::string gb_text(uint64_t bytes) {
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) / static_cast<double>(kGiB));
}

std::optional<uint64_t> available_bytes(const std::filesystem::path& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

std::vector<std::filesystem::path> default_measured_folders() {
  std::vector<std::filesystem::path> folders;
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  if (!ec) folders.push_back(tmp);
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) folders.push_back(exe.parent_path());
  return folders;
}

std::optional<uint64_t> smallest_available(const std::vector<std::filesystem::path>& folders) {
  std::optional<uint64_t> smallest;
  for (const auto& f : folders) {
    auto free = available_bytes(f);
    if (free && (!smallest || *free < *smallest)) smallest = free;
  }
  return smallest;
}

namespace {
std::string low_disk_text(uint64_t required, uint64_t free) {
  return "พื้นที่ดิสก์ไม่พอสำหรับติดตั้งเวอร์ชันใหม่ ต้องว่างอย่างน้อย " + gb_text(required) + " ตอนนี้เหลือ " +
         gb_text(free) + " ลบไฟล์ที่ไม่ใช้แล้วลองอีกครั้ง";
}
}  // namespace

std::optional<std::string> low_disk_message_for(uint64_t required, std::optional<uint64_t> smallest_free) {
  if (!smallest_free || *smallest_free >= required) return std::nullopt;
  return low_disk_text(required, *smallest_free);
}

std::optional<std::string> low_disk_message(uint64_t required, const std::vector<std::filesystem::path>& folders) {
  return low_disk_message_for(required, smallest_available(folders));
}

std::optional<std::string> low_disk_message(uint64_t required) {
  return low_disk_message(required, default_measured_folders());
}

std::optional<std::string> install_hint(const InstallError& error, uint64_t required,
                                        const std::vector<std::filesystem::path>& folders) {
  switch (error.kind) {
    case InstallError::Kind::PermissionDenied: return std::string(kHintNotOverwritable);
    case InstallError::Kind::StorageFull: {
      // The volume was full a moment ago: describe it even if some room came back since.
      auto free = smallest_available(folders);
      if (!free) return std::string(kHintNoSpaceUnmeasured);
      return low_disk_text(required, *free);
    }
    case InstallError::Kind::StagingFailed:
    case InstallError::Kind::CrossVolume: return std::string(kHintDiskNotWritable);
    case InstallError::Kind::Other: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tovra::app_update
