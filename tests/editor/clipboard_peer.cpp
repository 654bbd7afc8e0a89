// Another program on the same X display as the test: it puts what the test asks for on the
// system clipboard and keeps serving it until told to quit. One command a line on standard
// input, each answered with "ok" once this program owns the clipboard (or "error ..."):
//   copy MIME FILE OWNER_MIME [MARK]
//                               the file's bytes under MIME, with an owner mark of this process
//                               or the MARK given (a clipboard history offering a copy back)
//   text WORDS                  plain text
//   quit
#include <QByteArray>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

#include <string>

namespace {

void Answer(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

void Run(const std::string& line, int& serial) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QList<QByteArray> words = QByteArray::fromStdString(line).split(' ');
    if (words.value(0) == "copy" && (words.size() == 4 || words.size() == 5)) {
        QFile file(QString::fromUtf8(words[2]));
        if (!file.open(QIODevice::ReadOnly)) {
            Answer("error cannot read the file");
            return;
        }
        auto* data = new QMimeData;
        data->setData(QString::fromUtf8(words[1]), file.readAll());
        // Another copy of the program marks its bytes with its own process.
        ++serial;
        data->setData(QString::fromUtf8(words[3]),
                      words.size() == 5
                          ? words[4]
                          : QByteArray::number(qlonglong(getpid())) + ":1:" + QByteArray::number(serial));
        clipboard->setMimeData(data);
    } else if (words.value(0) == "text" && words.size() >= 2) {
        clipboard->setText(QString::fromUtf8(QByteArray::fromStdString(line.substr(5))));
    } else if (words.value(0) == "quit") {
        QGuiApplication::quit();
        return;
    } else {
        Answer("error unknown command");
        return;
    }
    Answer(clipboard->ownsClipboard() ? "ok" : "error the clipboard was not taken");
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    int serial = 0;
    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // The test is gone: nothing more to serve.
            QGuiApplication::quit();
            return;
        }
        pending.append(buffer, size_t(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            Run(line, serial);
        }
    });
    Answer("ready");
    return app.exec();
}
