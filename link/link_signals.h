// The link's own signals: a QObject living in the GUI thread whose signals carry the link
// thread's traffic-log entries and TX/RX counters to the GUI thread. Emitted from the link
// thread, a signal is queued and its slot runs later in the GUI thread, in emission order.
// Each page declares the signals of its own results on the page object.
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
