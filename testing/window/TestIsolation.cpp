#include "TestIsolation.h"

#include "network/PrivateNetwork.h"

namespace TestIsolation
{
std::string whyNotPrivateNetwork()
{
    return PrivateNetwork::whyNot();
}

} // namespace TestIsolation
