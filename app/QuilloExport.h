/*
 * Exports marked symbols while QUILLO_APP_LIBRARY is defined and imports them otherwise.
 */
#pragma once

#include <QtGlobal>

#if defined(QUILLO_APP_LIBRARY)
#define QUILLO_APP_EXPORT Q_DECL_EXPORT
#else
#define QUILLO_APP_EXPORT Q_DECL_IMPORT
#endif
