// The update step's own rules around the updater backend: switches, the
// manifest address, the announced size, the disk-space rule and the texts the
// user sees.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app_update/install_error.hpp"

namespace tovra::app_update {

inline constexpr uint64_t kGiB = 1'073'741'824;

// User-facing texts (Thai, as the front-end shows them).
inline constexpr std::string_view kNoRoomError = "ติดตั้งไม่ได้ พื้นที่ดิสก์ไม่พอ";
inline constexpr std::string_view kDownloadFailedPrefix = "ดาวน์โหลดไม่สำเร็จ: ";
inline constexpr std::string_view kInstallFailed = "ติดตั้งไม่สำเร็จ";
inline constexpr std::string_view kInstallFailedPrefix = "ติดตั้งไม่สำเร็จ: ";
inline constexpr std::string_view kHintNotOverwritable =
    "แอปอยู่ในที่ที่เขียนทับไม่ได้ ถ้าเปิดจากไฟล์ .dmg ให้ลาก Tovra ไปไว้ในโฟลเดอร์ Applications ก่อน แล้วเปิดใหม่";
inline constexpr std::string_view kHintDiskNotWritable =
    "แอปอยู่บนดิสก์ที่เขียนไม่ได้ ให้ลาก Tovra ไปไว้ในโฟลเดอร์ Applications ก่อน แล้วเปิดใหม่";
inline constexpr std::string_view kHintNoSpaceUnmeasured =
    "พื้นที่ดิสก์ไม่พอสำหรับติดตั้งเวอร์ชันใหม่ ลบไฟล์ที่ไม่ใช้แล้วลองอีกครั้ง";

// The switch rule of the whole application, read fresh on every call.
bool env_yes(const char* name);

// The default manifest address: the base with every trailing "/" removed, then "/api/app-update".
std::string default_endpoint(std::string_view base_url);
// TOVRA_UPDATE_URL trimmed when not empty, else the default address.
std::string resolved_endpoint(std::string_view base_url);

// "bytes" of platforms["<target>-x86_64"] (or platforms["<target>"]) when it
// is a JSON integer of zero or more.
std::optional<uint64_t> announced_bytes(const nlohmann::json& manifest, std::string_view target);

// Room an install needs: three times the size (saturating), at least 1 GiB.
uint64_t required_room(std::optional<uint64_t> announced);

// "1.5 GB": bytes in GiB with one decimal.
std::string gb_text(uint64_t bytes);

// Bytes an unprivileged user may still write on the folder's volume.
std::optional<uint64_t> available_bytes(const std::filesystem::path& folder);
// The temporary folder and the folder holding the running executable.
std::vector<std::filesystem::path> default_measured_folders();
// The smallest available amount among the folders that can be measured.
std::optional<uint64_t> smallest_available(const std::vector<std::filesystem::path>& folders);

// The low-disk message for given figures; nothing when there is room or
// nothing could be measured.
std::optional<std::string> low_disk_message_for(uint64_t required, std::optional<uint64_t> smallest_free);
std::optional<std::string> low_disk_message(uint64_t required, const std::vector<std::filesystem::path>& folders);
std::optional<std::string> low_disk_message(uint64_t required);

// What the user can do about a failed install; nothing for errors without advice.
// A full volume is described with the free space measured now.
std::optional<std::string> install_hint(const InstallError& error, uint64_t required,
                                        const std::vector<std::filesystem::path>& folders);

}  // namespace tovra::app_update
