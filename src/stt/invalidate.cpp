#include "stt/invalidate.hpp"

namespace tovra::stt {

// Nothing is cached about cloud speech yet; the speech route fills this in.
void invalidate() {}

}  // namespace tovra::stt
