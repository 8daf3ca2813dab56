// A bare serial terminal, the yardstick for bench/side_by_side.py: a QPlainTextEdit and a
// QSerialPort read in the GUI thread on readyRead. Received bytes are cut into distance
// frames (FF hi lo sum; bytes before an FF are skipped) and each complete 4-byte frame
// becomes one hex line. Prints "ready" once the port is open, then at exit the frames
// received in the measuring window and the GUI latency over that window.
// Usage: bench_reference_terminal --port PATH [--baud N] [--seconds S]
//                                 [--measure-from A] [--measure-for B]
#include <QApplication>
#include <QPlainTextEdit>
#include <QSerialPort>
#include <QTimer>
#include <cstdio>

#include "bench/gui_latency_probe.h"
#include "bench/stream_bench_options.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const StreamBenchOptions opt = StreamBenchOptions::parse(app.arguments());
    if (opt.port.isEmpty()) {
        std::fprintf(stderr, "usage: %s --port PATH [--baud N] [--seconds S]\n", argv[0]);
        return 2;
    }
    QPlainTextEdit view;
    view.setReadOnly(true);
    view.setMaximumBlockCount(20000);
    view.resize(640, 480);
    view.show();

    QSerialPort port(opt.port);
    port.setBaudRate(opt.baud);
    if (!port.open(QIODevice::ReadWrite)) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(opt.port),
                     qPrintable(port.errorString()));
        return 1;
    }
    qint64 bytes = 0;
    QByteArray pending;
    QObject::connect(&port, &QSerialPort::readyRead, [&] {
        const QByteArray chunk = port.readAll();
        bytes += chunk.size();
        pending += chunk;
        int at = 0;
        while (pending.size() - at >= 4) {
            if (quint8(pending[at]) != 0xFF) {
                ++at;
                continue;
            }
            view.appendPlainText(QString::fromLatin1(pending.mid(at, 4).toHex(' ').toUpper()));
            at += 4;
        }
        pending.remove(0, at);
    });

    MeasureWindow window(opt, [&bytes] { return bytes / 4; });
    std::printf("ready\n");
    std::fflush(stdout);
    QTimer::singleShot(int(opt.seconds * 1000), &app, &QApplication::quit);
    const int rc = app.exec();
    port.close();
    window.report();
    return rc;
}
