// STAND-INS. The engine operations below are not built yet; each says what
// it does not do. Each one leaves this file when its real version lands in the
// source file of its concern.

#include "engine/MoravelEngine.h"

namespace varo::moravel
{
} // namespace varo::moravel
