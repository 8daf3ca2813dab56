#include <QFile>
#include <QSerialPort>

#include "link/serial_backend.h"

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Why a port refused to open for lack of permission, and how to fix it. Serial devices on
// Linux belong to a group (dialout on Debian) whose members may use them; a user added to it
// gets the right only in a new login session. Empty when the device itself is accessible
// (a lock held by another program also reports a permission error).
QString permission_hint(const QString& name) {
#if defined(Q_OS_UNIX)
    const QString device =
        name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
    const QByteArray path = QFile::encodeName(device);
    if (::faccessat(AT_FDCWD, path.constData(), R_OK | W_OK, AT_EACCESS) == 0)
        return {};
    QString group = QStringLiteral("dialout");
    struct stat st;
    if (::stat(path.constData(), &st) == 0) {
        struct group entry;
        struct group* found = nullptr;
        char buffer[4096];
        if (::getgrgid_r(st.st_gid, &entry, buffer, sizeof buffer, &found) == 0 && found)
            group = QString::fromLocal8Bit(found->gr_name);
    }
    return QStringLiteral(
               "没有读写%1的权限：它属于%2组，"
               "执行 sudo usermod -aG %2 $USER 后重新登录")
        .arg(device, group);
#else
    Q_UNUSED(name);
    return {};
#endif
}

class QtSerialBackend final : public SerialBackend {
  public:
    QtSerialBackend() {
        connect(&port_, &QSerialPort::readyRead, this, &SerialBackend::ready_read);
        connect(&port_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
            // An unplugged adapter reports a resource error; a line whose far end hung up
            // reports a read error on every notification. Either way the device is gone and
            // the port must close, or the thread would spin on a dead line.
            if ((e == QSerialPort::ResourceError || e == QSerialPort::ReadError) && port_.isOpen())
                emit failed(port_.errorString());
        });
    }

    bool open(const PortSettings& s, QString* why) override {
        if (port_.isOpen())
            port_.close();
        port_.setPortName(s.name);
        QString problem;
        if (!port_.setBaudRate(s.baud))
            problem = QStringLiteral("波特率不可用：%1").arg(s.baud);
        if (problem.isEmpty() && !port_.setDataBits(data_bits(s.data_bits)))
            problem = QStringLiteral("数据位不可用：%1").arg(s.data_bits);
        if (problem.isEmpty()) {
            if (s.parity == QLatin1String("None"))
                port_.setParity(QSerialPort::NoParity);
            else if (s.parity == QLatin1String("Odd"))
                port_.setParity(QSerialPort::OddParity);
            else if (s.parity == QLatin1String("Even"))
                port_.setParity(QSerialPort::EvenParity);
        }
        if (problem.isEmpty()) {
            if (s.stop_bits == 1.5) {
#if defined(Q_OS_UNIX)
                // POSIX terminals know one or two stop bits only.
                problem = QStringLiteral("此平台不支持1.5位停止位");
#else
                port_.setStopBits(QSerialPort::OneAndHalfStop);
#endif
            } else {
                port_.setStopBits(s.stop_bits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
            }
        }
        port_.setFlowControl(QSerialPort::NoFlowControl);
        if (problem.isEmpty() && !port_.open(QIODevice::ReadWrite)) {
            problem = port_.errorString();
            if (port_.error() == QSerialPort::PermissionError) {
                const QString hint = permission_hint(s.name);
                if (!hint.isEmpty())
                    problem += QStringLiteral("：") + hint;
            }
        }
        if (!problem.isEmpty()) {
            if (port_.isOpen())
                port_.close();
            if (why)
                *why = problem;
            return false;
        }
        return true;
    }

    void close() override {
        if (port_.isOpen())
            port_.close();
    }
    bool is_open() const override {
        return port_.isOpen();
    }
    QString port_name() const override {
        return port_.portName();
    }
    qint32 baud_rate() const override {
        return port_.baudRate();
    }

    PortSettings reported_settings() const override {
        PortSettings s;
        s.name = port_.portName();
        s.baud = port_.baudRate();
        s.data_bits = port_.dataBits();
        switch (port_.parity()) {
            case QSerialPort::OddParity:
                s.parity = QStringLiteral("Odd");
                break;
            case QSerialPort::EvenParity:
                s.parity = QStringLiteral("Even");
                break;
            default:
                s.parity = QStringLiteral("None");
                break;
        }
        s.stop_bits = port_.stopBits() == QSerialPort::TwoStop          ? 2
                      : port_.stopBits() == QSerialPort::OneAndHalfStop ? 1.5
                                                                        : 1;
        return s;
    }

    qint64 bytes_available() override {
        return port_.isOpen() ? port_.bytesAvailable() : -1;
    }

    QByteArray read_all(bool* error) override {
        const QByteArray b = port_.readAll();
        if (error)
            *error =
                port_.error() != QSerialPort::NoError && port_.error() != QSerialPort::TimeoutError;
        port_.clearError();
        return b;
    }

    QByteArray read(qint64 count, bool* error) override {
        const QByteArray b = port_.read(count);
        if (error)
            *error =
                port_.error() != QSerialPort::NoError && port_.error() != QSerialPort::TimeoutError;
        port_.clearError();
        return b;
    }

    qint64 write(const QByteArray& bytes) override {
        const qint64 n = port_.write(bytes);
        if (n >= 0)
            port_.flush();
        return n;
    }

    qint64 bytes_to_write() const override {
        return port_.bytesToWrite();
    }

    bool wait_for_ready_read(int msecs) override {
        return port_.waitForReadyRead(msecs);
    }

    bool clear_input() override {
        return port_.clear(QSerialPort::Input);
    }

  private:
    static QSerialPort::DataBits data_bits(int n) {
        switch (n) {
            case 5:
                return QSerialPort::Data5;
            case 6:
                return QSerialPort::Data6;
            case 7:
                return QSerialPort::Data7;
            default:
                return QSerialPort::Data8;
        }
    }

    QSerialPort port_;
};

}  // namespace

std::unique_ptr<SerialBackend> make_qt_serial_backend() {
    return std::make_unique<QtSerialBackend>();
}
