#include "frmaktarim.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "eczlib.h"
#include "error_texts.h"
#include "messageboxes.h"
#include "platform.h"
#include "settings.h"
#include "text.h"
#include "time_left.h"

namespace app {

// The run's progress below the transfer button. Its text names the stage and
// the rows walked; it is refreshed only when the shown percentage changes, so
// that a stage of many thousand rows costs about a hundred repaints, and the
// repaints happen in the event processing that the status line already does.
class StageBar : public QProgressBar {
 public:
  using QProgressBar::QProgressBar;

  QString text() const override { return text_; }

  // Prefixed to the text while a run in one transaction is under way.
  void SetMode(const QString& mode) { mode_ = mode; }
  void Planned(const std::vector<long>& totals, bool one_transaction) {
    time_left_.Planned(totals, one_transaction, transfer::TimeLeft::Clock::now());
  }

  void Start(int stage, const QString& name, long total) {
    time_left_.StageStarted(stage, transfer::TimeLeft::Clock::now());
    closing_ = QString();
    stage_ = stage;
    name_ = name;
    total_ = total;
    shown_ = -1;
    if (total_ < 0) {
      setRange(0, 0);  // rows not known in advance: a busy bar
    } else {
      setRange(0, static_cast<int>(std::clamp<long>(total_, 1, INT_MAX)));
      setValue(0);
    }
    Refresh(0);
    show();
  }

  // The commit (or a check's rollback) that ends a run in one transaction.
  void Closing(const QString& what) {
    time_left_.Closing(transfer::TimeLeft::Clock::now());
    closing_ = what;
    setRange(0, 0);
    Refresh(0);
  }

  void Advance(long done) {
    time_left_.Advanced(done, transfer::TimeLeft::Clock::now());
    if (total_ < 0) {
      // No percentage to go by: the count is refreshed every hundred rows.
      if (done / 100 != shown_) {
        shown_ = done / 100;
        Refresh(done);
      }
      return;
    }
    const long percent = total_ > 0 ? std::min(done, total_) * 100 / total_ : 100;
    if (percent != shown_) {
      shown_ = percent;
      setValue(static_cast<int>(std::clamp<long>(done, 0, maximum())));
      Refresh(done);
    }
  }

 private:
  void Refresh(long done) {
    if (!closing_.isEmpty()) {
      text_ = mode_ + closing_;
    } else {
      text_ = mode_ + QStringLiteral("Aşama %1/4 – %2: %3").arg(stage_).arg(name_).arg(done);
      if (total_ >= 0) text_ += QStringLiteral(" / %1").arg(total_);
    }
    if (const auto left = time_left_.Text(transfer::TimeLeft::Clock::now()))
      text_ += QStringLiteral(" – kalan ") + QString::fromStdString(*left);
    update();
  }

  QString mode_;
  QString closing_;
  transfer::TimeLeft time_left_;
  int stage_ = 0;
  QString name_;
  long total_ = -1;
  long shown_ = -1;
  QString text_;
};

}  // namespace app

namespace {

constexpr int kInitialWidth = 600;
constexpr int kInitialHeight = 360;

const char* const kCaption = "Ssk Ürün Ödeme Bilgi Aktarımı";
const char* const kNotice =
    "Eczane Programdaki Tüm Kullanıcılar Çıkarıldıktan \r\n"
    "Sonra Aktarım Başlatılmalıdır.\r\n"
    "Uzun Sürebilir, Aktarım Bitene Kadar Başka \r\n"
    "Bir İşlem Yapılmaması Önerilir.";
const char* const kFolderCaption = "Program Klasörü";
const char* const kOpenDatabase = "Database Aç";
const char* const kTransfer = "Ürün Ödeme Bilgilerini Aktar";
const char* const kFolderDialogCaption = "Program Klasörünü Seçiniz";

QFrame* Band(QWidget* parent, const char* name) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(name);
  frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  frame->setLineWidth(2);
  return frame;
}

void SetLook(QWidget* w, bool bold, double larger_by = 0, bool underline = false) {
  QFont f = w->font();
  f.setBold(bold);
  f.setUnderline(underline);
  if (larger_by > 0) {
    if (f.pointSizeF() > 0)
      f.setPointSizeF(f.pointSizeF() + larger_by);
    else
      f.setPixelSize(f.pixelSize() + static_cast<int>(larger_by * 4 / 3));
  }
  w->setFont(f);
}

void SetColour(QWidget* w, QPalette::ColorRole role, const QColor& colour) {
  QPalette p = w->palette();
  p.setColor(role, colour);
  w->setPalette(p);
}

std::optional<QString> SystemFolderDialog(QWidget* parent, const QString& start) {
  const QString chosen =
      QFileDialog::getExistingDirectory(parent, QString::fromUtf8(kFolderDialogCaption), start,
                                        QFileDialog::ShowDirsOnly);
  if (chosen.isEmpty()) return std::nullopt;
  return chosen;
}

}  // namespace

TFrmAktarim::TFrmAktarim(QWidget* parent)
    : QWidget(parent),
      engine_(std::make_unique<transfer::Engine>(*this, eczlib::LoadSettings())),
      folder_dialog_(SystemFolderDialog) {
  setObjectName("FrmAktarim");
  BuildElements();
  FormCreate();
}

TFrmAktarim::~TFrmAktarim() = default;

void TFrmAktarim::SetFolderDialog(FolderDialog dialog) {
  folder_dialog_ = dialog ? std::move(dialog) : FolderDialog(SystemFolderDialog);
}

void TFrmAktarim::BuildElements() {
  setWindowTitle(QString::fromUtf8(kCaption));

  // Notice band.
  Panel4 = Band(this, "Panel4");
  Label3 = new QLabel(app::MessageBoxes::DisplayText(kNotice), Panel4);
  Label3->setObjectName("Label3");
  Label3->setTextFormat(Qt::PlainText);
  Label3->setAlignment(Qt::AlignCenter);
  SetLook(Label3, true, 4);
  SetColour(Label3, QPalette::WindowText, QColor(0xFF, 0x00, 0x00));
  auto* notice = new QVBoxLayout(Panel4);
  notice->setContentsMargins(8, 8, 8, 8);
  notice->addWidget(Label3);

  // Folder band.
  Panel3 = Band(this, "Panel3");
  Label5 = new QLabel(QString::fromUtf8(kFolderCaption), Panel3);
  Label5->setObjectName("Label5");
  Label5->setTextFormat(Qt::PlainText);
  SetLook(Label5, true);
  LMDBrowseEdit = new QLineEdit(Panel3);
  LMDBrowseEdit->setObjectName("LMDBrowseEdit");
  LMDBrowseEdit->setReadOnly(true);
  SetLook(LMDBrowseEdit, true);
  SetColour(LMDBrowseEdit, QPalette::Text, QColor(0x00, 0x00, 0x80));
  QAction* browse = LMDBrowseEdit->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon),
                                             QLineEdit::TrailingPosition);
  browse->setObjectName("LMDBrowseEditButton");
  browse->setToolTip(QString::fromUtf8(kFolderDialogCaption));
  Button4 = new QPushButton(QString::fromUtf8(kOpenDatabase), Panel3);
  Button4->setObjectName("Button4");
  SetLook(Button4, true, 0, true);
  Button4->setMinimumWidth(120);
  auto* folder = new QGridLayout(Panel3);
  folder->setContentsMargins(8, 8, 8, 8);
  folder->setHorizontalSpacing(8);
  folder->setVerticalSpacing(6);
  folder->addWidget(Label5, 0, 0);
  folder->addWidget(LMDBrowseEdit, 0, 1);
  folder->addWidget(Button4, 1, 1, Qt::AlignHCenter);
  folder->setColumnStretch(1, 1);

  // Action band.
  Panel2 = Band(this, "Panel2");
  Button1 = new QPushButton(QString::fromUtf8(kTransfer), Panel2);
  Button1->setObjectName("Button1");
  SetLook(Button1, true, 3);
  Button1->setMinimumSize(Button1->sizeHint() + QSize(40, 16));
  ProgressBar = new app::StageBar(Panel2);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setFixedWidth(kInitialWidth - 120);
  ProgressBar->setTextVisible(true);
  ProgressBar->setAlignment(Qt::AlignCenter);
  // The transfer button keeps its place whether or not the bar is shown.
  QSizePolicy keep = ProgressBar->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  ProgressBar->setSizePolicy(keep);
  ProgressBar->hide();
  auto* action = new QVBoxLayout(Panel2);
  action->setContentsMargins(8, 8, 8, 8);
  action->addStretch(1);
  action->addWidget(Button1, 0, Qt::AlignHCenter);
  action->addSpacing(10);
  action->addWidget(ProgressBar, 0, Qt::AlignHCenter);
  action->addStretch(1);

  // Status band: one line; a longer text is cut at the right edge.
  Panel1 = Band(this, "Panel1");
  LblPrg = new QLabel(Panel1);
  LblPrg->setObjectName("LblPrg");
  LblPrg->setTextFormat(Qt::PlainText);
  LblPrg->setWordWrap(false);
  LblPrg->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  SetLook(LblPrg, true);
  SetColour(LblPrg, QPalette::WindowText, QColor(0x00, 0x00, 0xFF));
  LblPrg->setFixedWidth(kInitialWidth - 16);
  LblPrg->setFixedHeight(LblPrg->fontMetrics().height());
  auto* status = new QHBoxLayout(Panel1);
  status->setContentsMargins(4, 2, 4, 2);
  status->addWidget(LblPrg);
  status->addStretch(1);

  for (QFrame* fixed : {Panel4, Panel3, Panel1})
    fixed->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  Panel2->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  auto* bands = new QVBoxLayout(this);
  bands->setContentsMargins(0, 0, 0, 0);
  bands->setSpacing(0);
  bands->addWidget(Panel4);
  bands->addWidget(Panel3);
  bands->addWidget(Panel2, 1);
  bands->addWidget(Panel1);

  setTabOrder(LMDBrowseEdit, Button4);
  setTabOrder(Button4, Button1);
  resize(QSize(kInitialWidth, kInitialHeight).expandedTo(minimumSizeHint()));

  connect(browse, &QAction::triggered, this, [this] { Guarded([this] { BrowseFolder(); }); });
  connect(Button4, &QPushButton::clicked, this, [this] {
    Guarded([this] { Button4Click(); });
    ShowOpenDatabase();
  });
  connect(Button1, &QPushButton::clicked, this, [this] {
    // The folder chooser rests while the run is under way: its dialog would
    // hold the run up for as long as it stays open, and the run's database
    // stays whatever folder it names.
    LMDBrowseEdit->setEnabled(false);
    Guarded([this] { Button1Click(); }, true);
    LMDBrowseEdit->setEnabled(true);
    ProgressBar->hide();
    // A close asked for during the run takes effect now that it is over.
    if (close_requested_) {
      close_requested_ = false;
      close();
    }
  });
}

// ------------------------------------------------------------ handlers

void TFrmAktarim::FormCreate() {
  LMDBrowseEdit->setText(QString::fromStdString(eczlib::ProgramRootFolder(platform::ExecutableFolder())));
}

void TFrmAktarim::BrowseFolder() {
  LMDBrowseEdit->setFocus();
  if (std::optional<QString> chosen = folder_dialog_(this, LMDBrowseEdit->text())) {
    // The folder's own path: no separator at its end, except for a root.
    LMDBrowseEdit->setText(QDir::toNativeSeparators(QDir::cleanPath(*chosen)));
  }
  LMDBrowseEditBrowse();
}

void TFrmAktarim::LMDBrowseEditBrowse() {
  LMDBrowseEdit->setText(QString::fromStdString(eczlib::AddTrailingBackslash(LMDBrowseEdit->text().toStdString())));
}

void TFrmAktarim::Button4Click() { engine_->OpenTargetDatabase(); }

void TFrmAktarim::Button1Click() { engine_->Button1Click(); }

void TFrmAktarim::Guarded(const std::function<void()>& handler, bool run) {
  try {
    handler();
  } catch (const std::exception& e) {
    std::string state;
    if (run) {
      // The run is over: the window says so before the report, and the
      // operator can start another once the cause is mended (every run
      // begins anew from the purge).
      state = engine_->UnfinishedRunState();
      ProgressBar->hide();
      LblPrg->clear();
      Button1->setEnabled(true);
    }
    app::MessageBoxes::Show(this, app::BoxIcon::kCritical, eczlib::ApplicationTitle(),
                            transfer::ErrorReportText(e, state));
  }
}

void TFrmAktarim::ShowOpenDatabase() {
  QString caption = QString::fromUtf8(kCaption);
  if (engine_->IBDB.Connected())
    caption += QStringLiteral(" - Database : ") + QString::fromStdString(engine_->IBDB.name());
  setWindowTitle(caption);
}

void TFrmAktarim::closeEvent(QCloseEvent* event) {
  // A run cannot be cancelled: it goes on to its end, with its boxes, and the
  // window closes after it. So a close during the closing commit of one
  // transaction waits for the commit's answer, which the run then reports.
  if (engine_->running()) {
    close_requested_ = true;
    event->ignore();
    return;
  }
  event->accept();
}

// ------------------------------------------------------------ transfer::Window

void TFrmAktarim::ShowModalMessage(const std::string& text, const std::string& caption) {
  app::MessageBoxes::Show(this, app::BoxIcon::kNone, caption, text);
}

void TFrmAktarim::ShowProgress(const std::string& text) {
  LblPrg->setText(QString::fromStdString(text));
  QCoreApplication::processEvents();
}

void TFrmAktarim::SetTransferEnabled(bool enabled) { Button1->setEnabled(enabled); }

std::string TFrmAktarim::FolderText() { return LMDBrowseEdit->text().toStdString(); }

void TFrmAktarim::FocusFolder() { LMDBrowseEdit->setFocus(); }

void TFrmAktarim::RunPlanned(const std::vector<long>& stage_totals) {
  ProgressBar->SetMode(engine_->OneTransaction() ? QStringLiteral("Tek işlem – ") : QString());
  ProgressBar->Planned(stage_totals, engine_->OneTransaction());
}

void TFrmAktarim::RunClosing(bool committing) {
  ProgressBar->Closing(committing ? QStringLiteral("kaydediliyor…") : QStringLiteral("geri alınıyor…"));
  QCoreApplication::processEvents();
}

void TFrmAktarim::StageStarted(int stage, const std::string& name, long total) {
  ProgressBar->Start(stage, QString::fromStdString(name), total);
}

void TFrmAktarim::StageAdvanced(long done) { ProgressBar->Advance(done); }

void TFrmAktarim::RunEnded() { ProgressBar->hide(); }
