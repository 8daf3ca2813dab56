#include "pages/upgrade/upgrade_record.h"

double UpdataPro::engine_cycle(double previous) const {
    switch (pack_type.load()) {
        case 2:
            return download_timeout;
        case 1:
            return handshake_timeout;
        case 5:
            return ajust_baud_timeout;
        case 0:
            return check_ver_timeout;
        default:
            return previous;
    }
}
