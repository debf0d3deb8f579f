#include "QuilloAssets.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE declares a free function, so it has to run outside any namespace.
static void initQuilloAssetResources()
{
    Q_INIT_RESOURCE(quillo_assets);
}

namespace quillo::assets {

void init()
{
    static const bool done = [] {
        initQuilloAssetResources();
        return true;
    }();
    Q_UNUSED(done);
}

} // namespace quillo::assets
