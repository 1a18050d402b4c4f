#include "Endpoint.h"

std::string Endpoint::addressToString (uint32_t a)
{
    return std::to_string ((a >> 24) & 0xFF) + "." + std::to_string ((a >> 16) & 0xFF) + "."
           + std::to_string ((a >> 8) & 0xFF) + "." + std::to_string (a & 0xFF);
}

std::string Endpoint::toString() const
{
    return addressToString (address) + ":" + std::to_string (port);
}
