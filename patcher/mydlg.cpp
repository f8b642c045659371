/*
 * Builds the patcher's two dialogs. The first is the fixed-size server-choice dialog, whose page
 * view takes the place of a placeholder widget of the same size. The second is the about box,
 * which shows an icon, the title with the patcher version and a second line above an Ok button.
 */
#include "patcher/mydlg.h"

#include "patcher/pagehost.h"
#include "patcher/patcherids.h"
#include "patcher/patchtexts.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace patcher {

CMy_Dlg::CMy_Dlg(QWidget *parent, IPageCalls &calls, PatchState &state)
    : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8(texts::kServerChoiceCaption));
    setFixedSize(kServerChoiceWidth, kServerChoiceHeight);
    // The placeholder only supplies the geometry: CreateFromStatic sizes the view from it and then
    // deletes it, so it must not be touched afterwards.
    auto *placeholder = new QWidget(this);
    placeholder->setObjectName(u"static1003"_s);
    placeholder->setGeometry(0, 0, kServerChoiceWidth, kServerChoiceHeight);
    m_view = new CDemoView(this, calls, state);
    m_view->CreateFromStatic(placeholder);
}

// After the default handling the dialog asks itself to close once more, so a close that comes
// while it is busy still ends it.
void CMy_Dlg::closeEvent(QCloseEvent *event)
{
    QDialog::closeEvent(event);
    // Queued with zero delay so that reject runs after the current event has been handled.
    QTimer::singleShot(0, this, [this] { reject(); });
}

CAboutDlg::CAboutDlg(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8(texts::kAboutTitle));
    auto *layout = new QGridLayout(this);
    auto *icon = new QLabel(this);
    icon->setPixmap(QIcon(u":/patcher/icon128.bmp"_s).pixmap(32, 32));
    // The icon spans two rows of column 0, the text lines sit in column 1, and the button box
    // spans both columns below them.
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    layout->addWidget(new QLabel(QString::fromUtf8(texts::kDisplayTitle) + u" "_s
                                     + QString::fromLatin1(kPatcherVersion),
                                 this),
                      0, 1);
    layout->addWidget(new QLabel(QString::fromUtf8(texts::kAboutSecondLine), this), 1, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons, 2, 0, 1, 2);
}

} // namespace patcher
