// HTTP Get against a local server: pictures, failures, headers, time-outs and refused addresses.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "components/value/value_test_kit.h"
#include "io/hardware/http_get.h"
#include "io/hardware/image_components.h"
#include "local_http_server.h"
#include "platform/base/message_sink.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/thread_timer.h"
#include "support/test_env.h"

namespace {

using httptest::LocalHttpServer;

constexpr int kHttpGet = 653;

std::string PngOf(int width, int height) {
    auto bitmap = gfx::Bitmap::Create(width, height, gfx::PixelFormat::Format32bppARGB);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap->SetPixel(x, y, gfx::Color(255, BYTE(x * 20), BYTE(y * 20), 90));
    const std::vector<BYTE> bytes = bitmap->SavePng();
    return std::string(bytes.begin(), bytes.end());
}

uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string Chunk(const std::string& type, const std::string& data) {
    auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    return be32(uint32_t(data.size())) + type + data + be32(Crc32(type + data));
}

// A well-formed PNG head that claims a picture far beyond the readers' allocation limit.
std::string HugePngHead() {
    const std::string ihdr = std::string("\x00\x01\x00\x00\x00\x01\x00\x00\x08\x06\x00\x00\x00", 13);
    return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) + Chunk("IDAT", std::string(64, '\0')) +
           Chunk("IEND", "");
}

class HttpGetTest : public valuetest::ValueTest {
protected:
    void SetUp() override {
        ValueTest::SetUp();
        RegisterImageComponents();
        m_savedLimits = HttpDownloadLimits();
        m_get = Add<CInstHttpGet>(kHttpGet);
        m_trigger = AddSource({ctTrigger});
        m_url = AddSource({ctString});
        Link(m_trigger, 0, m_get, 0);
        Link(m_url, 0, m_get, 1);
        m_image = AddProbe({ctBitmap});
        m_log = AddProbe({ctString});
        Link(m_get, 0, m_image, 0);
        Link(m_get, 1, m_log, 0);
        // Linking the trigger already asked for the (empty) address.
        m_messages.Clear();
        m_log->m_pushes.clear();

        m_server.Route("/a.png", [this](int fd, LocalHttpServer&) {
            LocalHttpServer::Send(fd, LocalHttpServer::Response(200, "OK", m_png));
        });
        m_server.Route("/b.png", [](int fd, LocalHttpServer&) {
            LocalHttpServer::Send(fd, LocalHttpServer::Response(200, "OK", PngOf(2, 9)));
        });
        m_server.Route("/nolength.png", [this](int fd, LocalHttpServer&) {
            LocalHttpServer::Send(fd, LocalHttpServer::Response(200, "OK", m_png, false));
        });
        m_server.Route("/403", [](int fd, LocalHttpServer&) {
            LocalHttpServer::Send(fd, LocalHttpServer::Response(403, "Forbidden", "go away"));
        });
        m_server.Route("/407", [](int fd, LocalHttpServer&) {
            LocalHttpServer::Send(fd, LocalHttpServer::Response(407, "Proxy Authentication Required", ""));
        });
        m_server.Route("/500", [](int fd, LocalHttpServer&) {
            LocalHttpServer::Send(fd, LocalHttpServer::Response(500, "Internal Server Error", "oops"));
        });
        m_server.Route("/short.png", [this](int fd, LocalHttpServer&) {
            // Promises more than it sends, then closes.
            std::string whole = LocalHttpServer::Response(200, "OK", m_png);
            whole.replace(whole.find("Content-Length: ") + 16, std::to_string(m_png.size()).size(),
                          std::to_string(m_png.size() + 50));
            LocalHttpServer::Send(fd, whole);
        });
        m_server.Route("/stall.png", [this](int fd, LocalHttpServer& server) {
            const std::string whole = LocalHttpServer::Response(200, "OK", m_png);
            LocalHttpServer::Send(fd, whole.substr(0, whole.size() - 10));
            server.Stall(std::chrono::seconds(20));
        });
        m_server.Route("/to-file", [](int fd, LocalHttpServer&) {
            LocalHttpServer::Send(
                fd, LocalHttpServer::Response(302, "Found", "", true, "Location: file:///etc/hostname\r\n"));
        });
        m_server.Route("/to-png", [this](int fd, LocalHttpServer&) {
            LocalHttpServer::Send(fd,
                                  LocalHttpServer::Response(302, "Found", "", true,
                                                            "Location: " + m_server.Url("/b.png") + "\r\n"));
        });
        m_server.Route("/not-an-image", [](int fd, LocalHttpServer&) {
            LocalHttpServer::Send(fd, LocalHttpServer::Response(200, "OK", "<html>camera offline</html>"));
        });
    }
    void TearDown() override {
        HttpDownloadLimits() = m_savedLimits;
        ValueTest::TearDown();
    }

    void Get(const std::string& url) {
        m_url->m_text = url.c_str();
        m_trigger->Send(NextId());
    }
    // Runs the GUI thread's part (the monitor's ticks, the kit's pump) until the download ended.
    void RunUntilIdle(bool tickMonitor = true) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (m_get->IsBusy() && std::chrono::steady_clock::now() < until) {
            if (tickMonitor && m_get->GetMonitor())
                m_get->GetMonitor()->Tick();
            m_get->PumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(m_get->IsBusy()) << "the download never ended";
    }
    std::vector<CString> LogLines() {
        std::vector<CString> lines;
        for (const auto& push : m_log->m_pushes)
            lines.push_back(m_log->String(push.first));
        return lines;
    }
    gfx::Bitmap* Image() { return m_get->R2L_GetBitmap(NextId(), 0); }

    CScopedMessageRecorder m_messages;
    LocalHttpServer m_server;
    std::string m_png = PngOf(7, 5);
    FCHttpLimits m_savedLimits;
    CInstHttpGet* m_get = nullptr;
    valuetest::CValueSource* m_trigger = nullptr;
    valuetest::CValueSource* m_url = nullptr;
    valuetest::CPushProbe* m_image = nullptr;
    valuetest::CPushProbe* m_log = nullptr;
};

TEST_F(HttpGetTest, PictureBecomesTheImageOutputAtItsSize) {
    for (const char* path : {"/a.png", "/nolength.png"}) {
        SCOPED_TRACE(path);
        m_image->m_pushes.clear();
        Get(m_server.Url(path));
        EXPECT_TRUE(m_get->IsBusy());
        RunUntilIdle();
        ASSERT_EQ(m_image->m_pushes.size(), 1u);
        gfx::Bitmap* image = m_image->GetInput(0)->R2L_GetBitmap(m_image->m_pushes[0].first);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetWidth(), 7);
        EXPECT_EQ(image->GetHeight(), 5);
        EXPECT_EQ(image->GetPixel(3, 2).GetValue(), gfx::Color(255, 60, 40, 90).GetValue());
    }
    EXPECT_TRUE(LogLines().empty());
    EXPECT_EQ(m_messages.Count(), 0);
}

TEST_F(HttpGetTest, FinishTakesTheBytesTheMonitorHasNotMovedYet) {
    Get(m_server.Url("/a.png"));
    RunUntilIdle(false);
    ASSERT_NE(Image(), nullptr);
    EXPECT_EQ(Image()->GetWidth(), 7);
    struct stat st {};
    ASSERT_EQ(stat(m_get->GetTempFileName().GetString(), &st), 0);
    EXPECT_EQ(size_t(st.st_size), m_png.size());
}

TEST_F(HttpGetTest, FailuresKeepThePictureLogOneLineAndAcceptTheNextGet) {
    HttpDownloadLimits().maxBodyBytes = 4096; // room for the small picture only
    HttpDownloadLimits().stallSeconds = 1;
    m_server.Route("/big.png", [](int fd, LocalHttpServer&) {
        LocalHttpServer::Send(fd, LocalHttpServer::Response(200, "OK", std::string(10000, 'x')));
    });
    m_server.Route("/big-nolength.png", [](int fd, LocalHttpServer&) {
        LocalHttpServer::Send(fd, LocalHttpServer::Response(200, "OK", std::string(10000, 'x'), false));
    });
    const struct {
        const char* path;
        const char* line;
    } cases[] = {
        {"/404", "404 error : Not Found"},
        {"/403", "403 error : Forbidden"},
        {"/407", "407 error : Proxy Authentication Required"},
        {"/500", "Download Error, status code : 500"},
        {"/short.png", "Read Error"},
        {"/stall.png", "Read Error ( timed out )"},
        {"/big.png", "Read Error"}, // refused by its announced length
        {"/big-nolength.png", "Read Error"},
        {"/to-file", "Download Error, status code : 302"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Get(m_server.Url("/a.png"));
        RunUntilIdle();
        gfx::Bitmap* before = Image();
        ASSERT_NE(before, nullptr);
        m_image->m_pushes.clear();
        m_log->m_pushes.clear();

        Get(m_server.Url(c.path));
        RunUntilIdle();
        EXPECT_TRUE(m_image->m_pushes.empty());
        EXPECT_EQ(Image(), before);
        EXPECT_EQ(LogLines(), std::vector<CString>{c.line});
    }
    EXPECT_EQ(m_messages.Count(), 0);
}

// A server that never stalls long enough for the stall limit, one byte at a time, is ended by the
// bound on the whole transfer, and the log says so.
TEST_F(HttpGetTest, ATrickleIsEndedByTheWholeTransfersBound) {
    HttpDownloadLimits().stallSeconds = 30;
    HttpDownloadLimits().totalSeconds = 2;
    m_server.Route("/trickle.png", [](int fd, LocalHttpServer& server) {
        std::string head = LocalHttpServer::Response(200, "OK", std::string(1000000, 'x'));
        LocalHttpServer::Send(fd, head.substr(0, head.find("\r\n\r\n") + 4));
        for (int i = 0; i < 300; ++i) {
            if (send(fd, "x", 1, MSG_NOSIGNAL) != 1)
                return;
            server.Stall(std::chrono::milliseconds(50));
        }
    });
    Get(m_server.Url("/a.png"));
    RunUntilIdle();
    gfx::Bitmap* before = Image();
    ASSERT_NE(before, nullptr);
    m_log->m_pushes.clear();

    const auto start = std::chrono::steady_clock::now();
    Get(m_server.Url("/trickle.png"));
    RunUntilIdle();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(1500));
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(LogLines(), std::vector<CString>{"Read Error ( timed out )"});
    EXPECT_EQ(Image(), before);
}

// The temporary file is written through the descriptor it was made with: a link planted at its name
// afterwards is never followed, and the download still arrives whole.
TEST_F(HttpGetTest, ALinkPlantedAtTheTemporaryNameIsNotFollowed) {
    const std::string name = m_get->GetTempFileName().GetString();
    ASSERT_FALSE(name.empty());
    const std::string victim = testenv::MakeTempSubdir("http-victim") + "/victim";
    {
        FILE* f = std::fopen(victim.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("keep me", f);
        std::fclose(f);
    }
    ASSERT_EQ(unlink(name.c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0);

    Get(m_server.Url("/a.png"));
    RunUntilIdle();
    ASSERT_NE(Image(), nullptr);
    EXPECT_EQ(Image()->GetWidth(), 7);
    struct stat st {};
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 7) << "the planted link was followed";
    unlink(name.c_str());
}

// Bytes that cannot reach the temporary file (its folder is missing, its file system is full) fail
// the download with the reason, with or without a content length: what was cut is never decoded
// as the picture, and the picture before stays.
TEST_F(HttpGetTest, ATemporaryFileThatCannotBeWrittenFailsTheDownloadAndSaysSo) {
    const std::string tmpdir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    const std::string missing = testenv::MakeTempSubdir("http-tmp") + "/missing";
    // The file may grow to half the picture.
    auto fullWhile = [&](const std::function<void()>& run) {
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = rlim_t(m_png.size() / 2);
        auto* previous = signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        run();
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, previous);
    };
    struct Case {
        const char* what;
        const char* path;
        bool folderMissing;
    } cases[] = {
        {"folder missing, with a length", "/a.png", true},
        {"folder missing, without a length", "/nolength.png", true},
        {"file system full, with a length", "/a.png", false},
        {"file system full, without a length", "/nolength.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.folderMissing)
            setenv("TMPDIR", missing.c_str(), 1);
        auto* get = Add<CInstHttpGet>(kHttpGet);
        valuetest::CValueSource* trigger = AddSource({ctTrigger});
        valuetest::CPushProbe* image = AddProbe({ctBitmap});
        valuetest::CPushProbe* log = AddProbe({ctString});
        Link(trigger, 0, get, 0);
        Link(m_url, 0, get, 1);
        Link(get, 0, image, 0);
        Link(get, 1, log, 0);
        m_messages.Clear(); // linking the trigger asked for an address not linked yet
        auto download = [&](const std::string& url) {
            m_url->m_text = url.c_str();
            trigger->Send(NextId());
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
            while (get->IsBusy() && std::chrono::steady_clock::now() < until) {
                if (get->GetMonitor())
                    get->GetMonitor()->Tick();
                get->PumpMessages();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        };
        if (!c.folderMissing) {
            download(m_server.Url("/b.png"));
            ASSERT_NE(get->R2L_GetBitmap(NextId(), 0), nullptr);
        }
        gfx::Bitmap* before = get->R2L_GetBitmap(NextId(), 0);
        image->m_pushes.clear();
        log->m_pushes.clear();
        if (c.folderMissing)
            download(m_server.Url(c.path));
        else
            fullWhile([&] { download(m_server.Url(c.path)); });
        if (tmpdir.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", tmpdir.c_str(), 1);
        EXPECT_FALSE(get->IsBusy());
        EXPECT_TRUE(image->m_pushes.empty());
        EXPECT_EQ(get->R2L_GetBitmap(NextId(), 0), before);
        std::vector<CString> lines;
        for (const auto& push : log->m_pushes)
            lines.push_back(log->String(push.first));
        EXPECT_EQ(lines, std::vector<CString>{"Read Error ( the temporary file cannot be written )"});
        EXPECT_EQ(m_messages.Count(), 0);
    }
}

TEST_F(HttpGetTest, ServerSeesTheHeadersAndOnlyOneRequestWhileBusy) {
    Get(m_server.Url("/a.png"));
    Get(m_server.Url("/b.png")); // ignored: still busy
    ASSERT_NE(m_get->GetMonitor(), nullptr);
    EXPECT_EQ(ThreadTimerElapse(m_get->GetMonitor()->GetTimerId()), 500u);
    RunUntilIdle();
    ASSERT_NE(Image(), nullptr);
    EXPECT_EQ(Image()->GetWidth(), 7);
    const std::vector<std::string> requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& head = requests[0];
    EXPECT_EQ(head.substr(0, head.find("\r\n")), "GET /a.png HTTP/1.1");
    EXPECT_NE(head.find(std::string("\r\nUser-Agent: ") + CInstHttpGet::kUserAgent + "\r\n"),
              std::string::npos);
    EXPECT_NE(head.find("\r\nAccept: */*"), std::string::npos);
    EXPECT_NE(head.find("\r\nReferer: http://www.example.com/"), std::string::npos);
    EXPECT_EQ(head.find("Range:"), std::string::npos);
}

TEST_F(HttpGetTest, RedirectsBetweenHttpAddressesAreFollowed) {
    Get(m_server.Url("/to-png"));
    RunUntilIdle();
    ASSERT_NE(Image(), nullptr);
    EXPECT_EQ(Image()->GetWidth(), 2);
    EXPECT_EQ(Image()->GetHeight(), 9);
}

TEST_F(HttpGetTest, AddressesOtherThanHttpAreRefusedWithoutARequest) {
    for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/x.png", "not a url", "", "http://"}) {
        SCOPED_TRACE(url);
        m_messages.Clear();
        m_log->m_pushes.clear();
        Get(url);
        EXPECT_FALSE(m_get->IsBusy());
        EXPECT_EQ(m_messages.Texts(), std::vector<CString>{"this url is not valid"});
        EXPECT_EQ(LogLines(), std::vector<CString>{"Download Error, status code : 0"});
    }
    EXPECT_TRUE(m_server.Requests().empty());
    EXPECT_EQ(Image(), nullptr);
}

TEST_F(HttpGetTest, CredentialsInTheAddressNeverReachALine) {
    for (const char* path : {"/404", "/a.png"}) {
        Get(m_server.Url(path, "camuser:s3cret@"));
        RunUntilIdle();
    }
    Get("ftp://camuser:s3cret@127.0.0.1/x");
    ASSERT_FALSE(LogLines().empty());
    for (const CString& line : LogLines())
        EXPECT_EQ(std::string(line.GetString()).find("s3cret"), std::string::npos) << line.GetString();
    for (const CString& text : m_messages.Texts())
        EXPECT_EQ(std::string(text.GetString()).find("s3cret"), std::string::npos) << text.GetString();
    EXPECT_NE(Image(), nullptr);
}

TEST_F(HttpGetTest, BodyThatIsNoPictureEndsTheDownloadWithoutOne) {
    m_server.Route("/huge.png", [](int fd, LocalHttpServer&) {
        LocalHttpServer::Send(fd, LocalHttpServer::Response(200, "OK", HugePngHead()));
    });
    for (const char* path : {"/not-an-image", "/huge.png"}) {
        SCOPED_TRACE(path);
        Get(m_server.Url("/a.png"));
        RunUntilIdle();
        ASSERT_NE(Image(), nullptr);
        m_image->m_pushes.clear();
        Get(m_server.Url(path));
        RunUntilIdle();
        EXPECT_EQ(m_image->m_pushes.size(), 1u);
        EXPECT_EQ(Image(), nullptr);
        EXPECT_TRUE(LogLines().empty());
    }
    EXPECT_FALSE(gfx::Bitmap::IsAllocatable(65536, 65536));
}

TEST_F(HttpGetTest, DestroyingMidDownloadStopsItAndDeletesTheFile) {
    HttpDownloadLimits().stallSeconds = 30;
    auto* get = Add<CInstHttpGet>(kHttpGet);
    valuetest::CValueSource* url = AddSource({ctString});
    url->m_text = m_server.Url("/stall.png").c_str();
    CLink* link = Link(url, 0, get, 1);
    get->L2R_TriggerId(NextId(), 0);
    ASSERT_TRUE(get->IsBusy());
    const std::string file = get->GetTempFileName().GetString();
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    Unlink(link);
    const auto start = std::chrono::steady_clock::now();
    Root()->GetContents()->RemoveInst(get);
    delete get;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(stat(file.c_str(), &st), 0);
}

} // namespace
