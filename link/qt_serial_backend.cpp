#include <QFile>
#include <QSerialPort>

#include "link/serial_backend.h"

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#endif

#include "link/port_path.h"
#include "link/serial_settings.h"

namespace {

// The group whose members may read and write the device (dialout on Debian), or empty when no
// group other than root's grants it: then only an administrator can help.
QString granting_group(const QString& device) {
#if defined(Q_OS_UNIX)
    struct stat st {};
    if (::stat(QFile::encodeName(device).constData(), &st) != 0 || st.st_gid == 0 ||
        (st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        return {};
    struct group entry {};
    struct group* found = nullptr;
    char buffer[4096];
    if (::getgrgid_r(st.st_gid, &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return {};
    return QString::fromLocal8Bit(found->gr_name);
#else
    Q_UNUSED(device);
    return {};
#endif
}

// Whether the user lacks the right to read and write the device itself (a lock held by
// another program also reports a permission error).
bool lacks_permission(const QString& device) {
#if defined(Q_OS_UNIX)
    return ::faccessat(AT_FDCWD, QFile::encodeName(device).constData(), R_OK | W_OK, AT_EACCESS) !=
               0 &&
           errno == EACCES;
#else
    Q_UNUSED(device);
    return false;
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

    bool open(const PortSettings& s, PortOpenResult* result) override {
        using F = PortOpenResult::Failure;
        if (port_.isOpen())
            close();
        // The device itself, whatever name leads to it: Qt's lock file and the lock below
        // then refuse a second user that comes by another name (a /dev/serial/by-id/ link).
        const QString device = port_path::canonical_path(s.name);
        name_ = s.name;
        port_.setPortName(device);
        PortOpenResult r;
        r.device = device;
        auto fail = [&r](F why, const QString& detail = {}) {
            if (r.ok()) {
                r.failure = why;
                r.detail = detail;
            }
        };
        if (!QFile::exists(device))
            fail(F::NotFound);
        if (!port_.setBaudRate(s.baud))
            fail(F::BadSpeed, QString::number(s.baud));
        if (!port_.setDataBits(data_bits(s.data_bits)))
            fail(F::BadDataBits, QString::number(s.data_bits));
        if (r.ok()) {
            if (s.parity == QLatin1String("None"))
                port_.setParity(QSerialPort::NoParity);
            else if (s.parity == QLatin1String("Odd"))
                port_.setParity(QSerialPort::OddParity);
            else if (s.parity == QLatin1String("Even"))
                port_.setParity(QSerialPort::EvenParity);
        }
        if (r.ok()) {
            if (s.stop_bits == 1.5) {
#if defined(Q_OS_UNIX)
                // POSIX terminals know one or two stop bits only.
                fail(F::UnsupportedStopBits);
#else
                port_.setStopBits(QSerialPort::OneAndHalfStop);
#endif
            } else {
                port_.setStopBits(s.stop_bits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
            }
        }
        port_.setFlowControl(QSerialPort::NoFlowControl);
        if (r.ok() && !port_.open(QIODevice::ReadWrite)) {
            if (port_.error() == QSerialPort::DeviceNotFoundError) {
                fail(F::NotFound);
            } else if (port_.error() == QSerialPort::PermissionError && lacks_permission(device)) {
                r.group = granting_group(device);
                fail(F::NoPermission);
            } else if (port_.error() == QSerialPort::PermissionError) {
                fail(F::Busy);  // Qt's lock file, or the device's exclusive mode
            } else {
                fail(F::Other, port_.errorString());
            }
        }
#if defined(Q_OS_UNIX)
        // One device, one user: an exclusive lock on the open device holds for every name of
        // it and for every user, root included (who passes the terminal's exclusive mode).
        if (r.ok() && ::flock(port_.handle(), LOCK_EX | LOCK_NB) != 0)
            fail(errno == EWOULDBLOCK ? F::Busy : F::Other,
                 errno == EWOULDBLOCK ? QString() : QString::fromLocal8Bit(std::strerror(errno)));
#endif
        if (!r.ok() && port_.isOpen())
            port_.close();
        if (result)
            *result = r;
        return r.ok();
    }

    void close() override {
        if (port_.isOpen())
            port_.close();
    }
    bool is_open() const override {
        return port_.isOpen();
    }
    QString port_name() const override {
        return name_;
    }
    qint32 baud_rate() const override {
        return port_.baudRate();
    }

    PortSettings reported_settings() const override {
        SerialSettings framing;
        framing.data_bits = port_.dataBits();
        framing.parity = port_.parity();
        framing.stop_bits = port_.stopBits();
        return serial_settings::port_settings(name_, port_.baudRate(), framing);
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

    PortOpenResult try_speed(qint32 baud) override {
        if (!port_.isOpen() || baud == port_.baudRate())
            return {};
        // The driver takes the new speed or refuses it at once; nothing is on its way meanwhile.
        const qint32 before = port_.baudRate();
        const bool taken = port_.setBaudRate(baud);
        port_.setBaudRate(before);
        if (taken)
            return {};
        return PortOpenResult::failed(PortOpenResult::Failure::BadSpeed,
                                      port_path::canonical_path(name_), QString::number(baud));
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
    QString name_;  // the name the port was opened by
};

}  // namespace

std::unique_ptr<SerialBackend> make_qt_serial_backend() {
    return std::make_unique<QtSerialBackend>();
}
