/*
 * Maps the running step to the engine's cycle time, and copies what the status lines show out of
 * the record.
 */
#include "pages/upgrade/upgrade_record.h"

double UpgradeRecord::engine_cycle(double previous) const {
    switch (stage) {
        case UpgradeStage::Transfer:
            return download_timeout;
        case UpgradeStage::Handshake:
            return handshake_timeout;
        case UpgradeStage::SpeedChange:
            return speed_timeout;
        case UpgradeStage::VersionQuery:
        case UpgradeStage::Probe:
            return query_timeout;
    }
    // Every enumerator returns above, so only a stage value outside the enumeration keeps the
    // caller's period.
    return previous;
}

UpgradeStatus UpgradeRecord::status(DownloadStatus download_status,
                                    QueryStatus query_status) const {
    UpgradeStatus s;
    // The parameters hide the members of the same names, so the caller's statuses are posted.
    s.download = download_status;
    s.query = query_status;
    s.error_status = error_status;
    s.resume_check = resume_check;
    s.stranded_baud = stranded_baud;
    s.line_refused_baud = line_refused_baud;
    s.answered_baud = answered_baud;
    s.user_baud = user_baud;
    s.version = version;
    return s;
}
