// Winsock's headers come first, in this order, before anything that may
// bring in windows.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>
// clang-format on

#include "PrivateNetwork.h"

#include <sstream>

namespace PrivateNetwork
{
namespace
{
    std::string narrow (const wchar_t* text)
    {
        const int size = ::WideCharToMultiByte (CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
        std::string result (size > 0 ? (size_t) size - 1 : 0, '\0');
        ::WideCharToMultiByte (CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
        return result;
    }

    bool listAdapters (std::vector<InterfaceAddress>& addresses, std::string& error)
    {
        ULONG size = 16384;
        std::vector<unsigned char> buffer;
        ULONG result;

        do
        {
            buffer.resize (size);
            result = ::GetAdaptersAddresses (AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*> (buffer.data()), &size);
        } while (result == ERROR_BUFFER_OVERFLOW);

        if (result == ERROR_NO_DATA)
            return true;

        if (result != NO_ERROR)
        {
            error = "cannot list the network interfaces: system error " + std::to_string (result);
            return false;
        }

        for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*> (buffer.data()); adapter != nullptr; adapter = adapter->Next)
            for (auto* a = adapter->FirstUnicastAddress; a != nullptr; a = a->Next)
                if (a->Address.lpSockaddr != nullptr && a->Address.lpSockaddr->sa_family == AF_INET)
                    addresses.push_back ({ narrow (adapter->FriendlyName),
                        ntohl (reinterpret_cast<const sockaddr_in*> (a->Address.lpSockaddr)->sin_addr.s_addr) });

        return true;
    }

    /**
        Under Wine, the local addresses of the network that the Wine server
        sits in: it makes the sockets, and a server started outside the
        private network serves programs inside it all the same. The server
        opens the file too, so the kernel's table is the server's. Nothing
        (and true) where there is no such file: Windows itself.
    */
    bool listWineServerAddresses (std::vector<InterfaceAddress>& addresses)
    {
        const auto file = ::CreateFileW (L"\\\\?\\unix\\proc\\net\\fib_trie", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);

        if (file == INVALID_HANDLE_VALUE)
            return true;

        std::string text;
        char chunk[4096];
        DWORD got = 0;

        while (::ReadFile (file, chunk, sizeof (chunk), &got, nullptr) && got > 0)
            text.append (chunk, got);

        ::CloseHandle (file);

        // "|-- 192.0.2.2" names an entry; "/32 host LOCAL" under it makes it a local address.
        std::istringstream lines (text);
        std::string line, entry;

        while (std::getline (lines, line))
        {
            const auto marker = line.find ("|-- ");

            if (marker != std::string::npos)
                entry = line.substr (marker + 4);
            else if (line.find ("/32 host LOCAL") != std::string::npos && ! entry.empty())
                addresses.push_back ({ entry + " in the Wine server's network", ntohl (::inet_addr (entry.c_str())) });
        }

        return true;
    }
} // namespace

bool listAddresses (std::vector<InterfaceAddress>& addresses, std::string& error)
{
    return listAdapters (addresses, error) && listWineServerAddresses (addresses);
}
} // namespace PrivateNetwork
