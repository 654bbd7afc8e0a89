// What the program says on stderr (its log) while an object of this class lives: the stream goes
// to a file of the test, and back at the end.
#pragma once
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "support/test_env.h"

namespace testenv {

class CapturedStderr {
public:
    CapturedStderr() {
        m_path = MakeTempSubdir("stderr") + "/log";
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        const int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            dup2(fd, STDERR_FILENO);
            close(fd);
        }
    }
    ~CapturedStderr() { Restore(); }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    // Everything said so far.
    std::string Text() const {
        std::fflush(stderr);
        std::string text;
        if (std::FILE* f = std::fopen(m_path.c_str(), "rb")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
                text.append(buffer, n);
            std::fclose(f);
        }
        return text;
    }
    void Restore() {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }

private:
    std::string m_path;
    int m_saved = -1;
};

} // namespace testenv
