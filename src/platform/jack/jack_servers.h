// The JACK servers the program offers: the default one (JACK_DEFAULT_SERVER, else "default"),
// then the servers named in the options store, each once. Whether a client can reach one is asked
// from a process of its own: a server that does not answer (stopped, hung, half gone) would keep
// an open in this process waiting, holding libjack's lock that every later open needs.
#pragma once
#include <vector>

#include "platform/base/cstring.h"

// The servers in the order above, reachable or not.
std::vector<CString> JackServerCandidates();
// Which of the servers a client can open on, all probed at once within a few seconds; the probes'
// clients are named after clientName.
std::vector<bool> JackServersReachable(const std::vector<CString>& servers, const CString& clientName);
// The candidates a client can open on, in order.
std::vector<CString> ReachableJackServers(const CString& clientName);
