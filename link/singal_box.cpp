/*
 * Registers QVariantList by name so that queued signals can carry it.
 */
#include "link/singal_box.h"

SingalBox::SingalBox() {
    qRegisterMetaType<QVariantList>("QVariantList");
}
