#include "pages/upgrade/upgrade_record.h"

double UpgradeRecord::engine_cycle(double previous) const {
    switch (stage.load()) {
        case 2:
            return download_timeout;
        case 1:
            return handshake_timeout;
        case 5:
            return speed_timeout;
        case 0:
        case 6:
            return query_timeout;
        default:
            return previous;
    }
}
