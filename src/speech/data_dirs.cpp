#include "speech/data_dirs.hpp"

namespace tovra::stt {
OnceValue<std::filesystem::path> DATA_DIR;
}

namespace tovra::decisions {
OnceValue<std::filesystem::path> DATA_DIR;
}

namespace tovra::speech_setup {
namespace {
OnceValue<std::filesystem::path> model_folder;
}

void init(const std::filesystem::path& data_dir) { model_folder.set(data_dir / "speech-models"); }

std::filesystem::path model_dir() { return model_folder.get().value_or(std::filesystem::path()); }

}  // namespace tovra::speech_setup
