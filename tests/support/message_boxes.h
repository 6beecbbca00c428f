#pragma once
// The program's message boxes stay open after the handler that showed them
// has returned; a test reads and dismisses them afterwards.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>

// The program's open message boxes.
inline QList<QMessageBox*> openMessageBoxes() {
    QList<QMessageBox*> open;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w);
            box && box->isVisible() && box->objectName() == QStringLiteral("messageBox"))
            open.append(box);
    return open;
}

// Presses 确定 on every open box; returns their texts.
inline QStringList dismissMessageBoxes() {
    QStringList texts;
    for (QMessageBox* box : openMessageBoxes()) {
        texts << box->text();
        box->button(QMessageBox::Ok)->click();
    }
    return texts;
}
