// Switches of the develop panel that only the picture canvas reads.

#include "document/Document.h"

void Document::setCropPanelShown(bool on)
{
    if (cropPanelShown == on)
        return;
    cropPanelShown = on;
    announce(Area::View);
}

void Document::setDustView(bool on)
{
    if (dustView == on)
        return;
    dustView = on;
    announce(Area::View);
}
