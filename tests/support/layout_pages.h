#pragma once
// The layout check over every page a window can show: as it stands, then each further page of
// each notebook on it, one at a time.
#include <QApplication>
#include <QTabWidget>

#include "support/layout_check.h"

namespace varrow::testing {

inline std::vector<test::LayoutProblem> check_every_page(QWidget* window) {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    std::vector<test::LayoutProblem> out = test::check_layout(window);
    for (QTabWidget* notebook : window->findChildren<QTabWidget*>()) {
        if (!notebook->isVisibleTo(window)) continue;
        const int was = notebook->currentIndex();
        for (int page = 0; page < notebook->count(); ++page) {
            if (page == was) continue;
            notebook->setCurrentIndex(page);
            for (int i = 0; i < 3; ++i) QApplication::processEvents();
            for (test::LayoutProblem p : test::check_layout(window)) {
                p.widget = QStringLiteral("[%1] %2").arg(notebook->tabText(page).trimmed(), p.widget);
                out.push_back(p);
            }
        }
        notebook->setCurrentIndex(was);
    }
    return out;
}

}  // namespace varrow::testing
