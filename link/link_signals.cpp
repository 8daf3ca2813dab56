#include "link/link_signals.h"

SingalBox::SingalBox() {
    qRegisterMetaType<QVariantList>("QVariantList");
}
