// Switches of the develop panel that only the picture canvas reads.

#include "document/Document.h"

void Document::setCropPanelShown(bool on)
{
    if (cropPanelShown == on)
        return;
    cropPanelShown = on;
    emit changed();
}

void Document::setDustView(bool on)
{
    if (dustView == on)
        return;
    dustView = on;
    emit changed();
}
