#include "stt/config.hpp"

namespace tovra::stt {

SttConfig config() { return SttConfig{}; }

}  // namespace tovra::stt
