// The signal bridge: a QObject living in the GUI thread whose signals carry every result of
// the link thread to the GUI thread. Emitted from the link thread, a signal is queued and its
// slot runs later in the GUI thread, in emission order.
//
// The bridge only declares the signals; each is shown by the object that owns the widgets it
// changes (the traffic log and counters by the shell, the rest by their pages), which connects
// it when the application is built.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

class LinkSignals : public QObject {
    Q_OBJECT
  public:
    LinkSignals();

  signals:
    void countersChanged(int rx_count, int tx_count);
    // One traffic-log entry, with the page that was current when it was produced.
    void entryLogged(double time, int count, const QByteArray& bytes, const QString& direction,
                      int page);
};
