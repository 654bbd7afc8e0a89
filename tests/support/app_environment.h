// One application object for every test of a program, made before the first test and kept to
// the end: suites that made and deleted their own left the next without one, in some orders.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/ui/application.h"

namespace testenv {

class AppEnvironment : public testing::Environment {
public:
    // before runs ahead of the application (what it must find set), after once it exists.
    explicit AppEnvironment(std::string programName, std::function<void()> before = {},
                            std::function<void()> after = {})
        : m_name(std::move(programName)), m_before(std::move(before)), m_after(std::move(after)) {}
    void SetUp() override {
        if (m_before)
            m_before();
        m_argv[0] = m_name.data();
        m_app = new CQtApplication(m_argc, m_argv);
        if (m_after)
            m_after();
    }
    void TearDown() override {
        delete m_app;
        m_app = nullptr;
    }

private:
    std::string m_name;
    std::function<void()> m_before;
    std::function<void()> m_after;
    int m_argc = 1;
    char* m_argv[2] = {nullptr, nullptr};
    CQtApplication* m_app = nullptr;
};

} // namespace testenv
