// A file's extended attributes (user.* attributes, its access ACL, security labels) handed on to
// the file that replaces it.
#pragma once
#include <string>

// Gives the file open at to (its owner, written by this process) what the file at from carries.
// Every user.* attribute and the access ACL must be kept: false, with name and error set, when one
// of them cannot be, and the ones to has of its own (an ACL inherited from its folder) are removed.
// Other namespaces are given where the system lets the writer, as a write in place would keep
// them; file capabilities never, since a write in place drops them. from may be a path-only
// descriptor.
bool CopyExtendedAttributes(int from, int to, std::string& name, int& error);
