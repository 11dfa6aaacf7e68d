#include "effecteditor/proxystyle.h"

#include <QStyleFactory>

// QProxyStyle owns the style it is given; a null one means the
// application's style.
ProxyStyle::ProxyStyle(const QString& baseStyleName)
    : QProxyStyle(QStyleFactory::create(baseStyleName)) {}
