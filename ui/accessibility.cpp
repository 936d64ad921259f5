// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
#include "ui/accessibility.h"

#include <QAccessibleWidget>
#include <QList>
#include <QFrame>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace {

constexpr char kRoleProperty[] = "tambleAccessibleRole";
constexpr char kHiddenProperty[] = "tambleAccessibleHidden";

bool isHidden(const QObject* object)
{
    return object->property(kHiddenProperty).toBool();
}

// What a reader sees of the widget's children: child widgets that are neither windows nor hidden.
QList<QWidget*> shownChildren(const QWidget* widget)
{
    QList<QWidget*> children;
    for (QObject* child : widget->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && !w->isWindow() && !isHidden(w))
            children.append(w);
    }
    return children;
}

// One object of its own role that stands for everything drawn inside it.
class LeafWidget final : public QAccessibleWidget {
public:
    LeafWidget(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role)
    {
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
};

// A container that keeps its hidden children out of the tree.
class FilteredWidget final : public QAccessibleWidget {
public:
    FilteredWidget(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role)
    {
    }
    int childCount() const override { return static_cast<int>(shownChildren(widget()).size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> children = shownChildren(widget());
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children.at(index))
                                                      : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        return static_cast<int>(shownChildren(widget()).indexOf(qobject_cast<QWidget*>(child->object())));
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (QWidget* child : shownChildren(widget())) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(child);
            if (iface && iface->rect().contains(x, y))
                return iface;
        }
        return nullptr;
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    // Asked once per class the object derives from: answered for its own class alone.
    if (!widget || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    const QVariant role = widget->property(kRoleProperty);
    if (role.isValid())
        return new LeafWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
    const QList<QObject*>& children = widget->children();
    if (std::any_of(children.begin(), children.end(), isHidden))
        return new FilteredWidget(widget, qobject_cast<QFrame*>(widget) ? QAccessible::Border : QAccessible::Client);
    return nullptr;
}

void installFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    (void)installed;
}

// An interface made before the widget was marked (a name set while the layout was built makes
// one when a reader is listening) is dropped, so that the next query makes the marked one.
void forgetInterface(QObject* object)
{
    if (!object)
        return;
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

} // namespace

void ExposeAs(QWidget* widget, QAccessible::Role role)
{
    installFactory();
    widget->setProperty(kRoleProperty, static_cast<int>(role));
    forgetInterface(widget);
}

void HideFromAccessibility(QWidget* widget)
{
    installFactory();
    widget->setProperty(kHiddenProperty, true);
    forgetInterface(widget->parentWidget());
}
