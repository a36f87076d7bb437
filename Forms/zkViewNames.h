#pragma once

// Names of saved views as the view commands make them.

#include <QString>

#include <functional>

// The name a new view is offered under: the translated "View", a blank and the number
// of views listed.
QString ProposedViewName(int AItemCount);

// AName, or when a view of that name exists AName followed directly by 2, 3, ... up to
// the first that no view has ("View 1" gives "View 12").
QString UniqueViewName(const QString &AName, const std::function<bool(const QString &)> &AExists);

// The stored name of a listed item: the translated default view's text stands for "Automatic".
QString StoredViewName(const QString &AItemText);
// The text a view is listed under.
QString ListedViewName(const QString &AStoredName);
// "Automatic", the stored name of the default view.
QString AutomaticViewName();
