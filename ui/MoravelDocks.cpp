#include "ui/MoravelMain.h"

namespace varo::moravel
{
void MainComponent::toggleRandom() {}

void MainComponent::toggleReset() {}

void MainComponent::toggleHistory() {}

} // namespace varo::moravel
