// A path walked one name at a time from "/" or the working folder, so that no link on the way is
// taken on trust: what a writer finds at the end is the folder it will write in, held open.
#pragma once
#include <string>

class CWalkedPath {
public:
    CWalkedPath() = default;
    ~CWalkedPath() { Close(); }
    CWalkedPath(CWalkedPath&& other) noexcept { *this = static_cast<CWalkedPath&&>(other); }
    CWalkedPath& operator=(CWalkedPath&& other) noexcept;
    CWalkedPath(const CWalkedPath&) = delete;
    CWalkedPath& operator=(const CWalkedPath&) = delete;

    // Follows every link in the folders of path, and the one at its last name too when followLast
    // is set. A link in a folder that everyone may write and that is sticky (as /tmp), made by
    // neither this user, root nor the folder's owner, is refused wherever it stands, as the
    // kernel's protected links refuse it. False with error set: a loop, a name on the way that is
    // no folder or is missing, a refused link.
    bool Walk(const std::string& path, bool followLast, std::string& error);
    void Close();

    // The folder of the last name (opened as a path only), or -1.
    int Folder() const { return m_folder; }
    // The folder as reached, for messages: "" for the working folder.
    const std::string& FolderPath() const { return m_folderPath; }
    // The last name, in Folder(); it may be missing (a new file) or a link (followLast unset).
    const std::string& Name() const { return m_name; }
    // Whether the folder is a sticky one that everyone may write (as /tmp), where any name may
    // have been made by someone else (true when it cannot be told).
    bool InSharedFolder() const { return m_shared; }
    // FolderPath() joined with name.
    std::string PathOf(const std::string& name) const;

private:
    int m_folder = -1;
    bool m_shared = false;
    std::string m_folderPath, m_name;
};
