#include "drop_import/command.hpp"

#include <exception>
#include <filesystem>
#include <future>

#include "drop_import/copy.hpp"
#include "drop_import/file_text.hpp"
#include "drop_import/names.hpp"
#include "drop_import/progress.hpp"

namespace tovra::drop_import {
namespace fs = std::filesystem;

Result<nlohmann::ordered_json> copy_dropped_files(const CopyDroppedArgs& args, const FootageFolderLookup& lookup,
                                                  events::Sink& events) {
  fs::path folder;
  bool created = false;
  if (!args.project_id) {
    const std::string* first_file = nullptr;
    for (const auto& p : args.paths) {
      std::error_code ec;
      if (!fs::is_directory(p, ec)) {
        first_file = &p;
        break;
      }
    }
    if (!first_file) return fail(AppError::invalid("ไม่มีไฟล์ให้คัดลอก"));
    const fs::path root = TRY(drop_root());
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec)
      return fail(AppError::other("สร้างโฟลเดอร์ไม่ได้: " + lossy(root) + " (" + os_error_text(ec.value()) + ")"));
    folder = TRY(unique_folder(root, folder_name(*first_file, args.date)));
    created = true;
  } else {
    auto found = TRY(lookup(*args.project_id));
    if (!found) return fail(AppError::not_found("project " + *args.project_id));
    folder = *found;
  }

  // The copy blocks for as long as the files take, so it runs on its own worker.
  try {
    auto worker = std::async(std::launch::async, [&]() -> Result<DropCopyReport> {
      ProgressEmitter emitter(events);
      return copy_into(folder, created, args.paths, std::ref(emitter));
    });
    DropCopyReport report = TRY(worker.get());
    return to_json(report);
  } catch (const std::exception& e) {
    return fail(AppError::other(std::string("drop copy worker failed: ") + e.what()));
  } catch (...) {
    return fail(AppError::other("drop copy worker failed"));
  }
}

}  // namespace tovra::drop_import
