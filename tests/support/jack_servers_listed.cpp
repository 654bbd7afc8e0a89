/*
 * Points the current user's options at a store in a new temporary folder and writes the server
 * names there as one string value.
 */
#include <string>
#include <vector>

#include "platform/base/options_store.h"
#include "support/jack_server.h"
#include "support/test_env.h"

namespace testenv {

void ListJackServers(const std::string& names) {
    const std::string store = testenv::MakeTempSubdir("servers") + "/options";
    SetOptionsStoreFile(OptionsRoot::CurrentUser, store);
    ModifyOptionsStore(
        OptionsRoot::CurrentUser,
        [&](COptionsStore& s) {
            s.CreateKey("Software\\ASIO");
            // The size + 1 stores the terminating null too: "a;b" becomes four bytes.
            return s.SetValue("Software\\ASIO", "JACK Servers", REG_SZ,
                              std::vector<BYTE>(names.c_str(), names.c_str() + names.size() + 1));
        },
        false);
}

} // namespace testenv
