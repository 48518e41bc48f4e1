#include "ui/settings/rules_window.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>

#include "caches/caches.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/util.h"
#include "words/say.h"

namespace kelvo::ui {

QString kindName(junk::Kind k) {
  return k == junk::KindFile ? "文件" : "目录";
}

namespace {

QString builtinText() {
  QString text;
  for (const junk::Rule& r : junk::Builtin()) {
    text += qs(r.Name);
    if (!r.Markers.empty()) text += "（需 " + join(r.Markers, " / ") + "）";
    text += "\n";
  }
  text += "\n全局缓存（备份主目录时排除，在清理页的「全局缓存」中清理）：\n";
  for (const caches::Cache& c : caches::Table()) {
    text += qs("~/" + c.Place + "（" + c.Tool + "）\n");
  }
  return text;
}

// Markers stand beside the junk, in the folder that holds it, not inside it.
const char* const kMarkerHelp =
    "可选。填了标记文件时，只有当该名称的目录或文件旁边（同一个上级目录中）存在这些文件之一，"
    "才会被识别为垃圾，例如 dist 旁边有 package.json。\n"
    "可避免误删用户自己命名为 build、dist 的文件夹。多个标记用逗号分隔。";

// The built-in rules, one per line, in the monospace style (`family`: the CJK face is the only
// one).
QWidget* builtinPane(const QString& family) {
  auto* builtinLabel = new QLabel(builtinText());
  builtinLabel->setFont(QFont(family));
  builtinLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  auto* scroll = new QScrollArea;
  scroll->setWidget(builtinLabel);
  scroll->setWidgetResizable(true);
  auto* pane = new QWidget;
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(boldLabel("内置规则"));
  // What the backup does with them, as it does it: a rule with markers leaves a folder out only
  // where one of its markers stands beside it, as the scan finds it.
  auto* note = new QLabel(
      "勾选「备份时排除开发垃圾目录」时，备份会跳过这些目录和你的自定义规则；"
      "带“需”的规则只在旁边有所列标记文件时才跳过（如 target 旁有 Cargo.toml）。");
  note->setWordWrap(true);
  layout->addWidget(note);
  layout->addWidget(scroll, 1);
  return pane;
}

std::vector<std::string> splitMarkers(const QString& text) {
  std::vector<std::string> out;
  for (const QString& piece : text.split(',')) {
    QString m = piece.trimmed();
    if (!m.isEmpty()) out.push_back(fsPath(m));
  }
  return out;
}

class SettingsWindow : public QWidget {
 public:
  SettingsWindow(QWidget* win, config::Config& cfg) : QWidget(win, Qt::Window), cfg_(cfg) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("设置 — 清理规则");
    resize(640, 520);
    build();
    fillList();
  }

 private:
  void build() {
    customList_ = new QListWidget;
    // Rows take the list's width; long names and markers are elided rather than scrolled to.
    customList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* customPane = new QWidget;
    auto* customLayout = new QVBoxLayout(customPane);
    customLayout->setContentsMargins(0, 0, 0, 0);
    customLayout->addWidget(boldLabel("自定义规则"));
    customLayout->addWidget(customList_, 1);

    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(customPane);
    split->addWidget(builtinPane(font().family()));
    split->setSizes({1, 1});
    split->setChildrenCollapsible(false);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buildForm());
    layout->addWidget(split, 1);
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &QWidget::close);
  }

  QLayout* buildForm() {
    nameEntry_ = new QLineEdit;
    nameEntry_->setAccessibleName("名称");
    kindSelect_ = new QComboBox;
    kindSelect_->setAccessibleName("类型");
    kindSelect_->addItems({"目录", "文件"});
    markersEntry_ = new QLineEdit;
    markersEntry_->setAccessibleName("标记文件");
    auto* help = new QPushButton("?");
    help->setAccessibleName("标记文件说明");
    help->setToolTip("标记文件是什么？");
    help->setFixedWidth(help->fontMetrics().height() * 2);
    auto* addBtn = new QPushButton("添加规则");
    auto* markerRow = new QHBoxLayout;
    markerRow->addWidget(markersEntry_, 1);
    markerRow->addWidget(help);
    auto* fields = new QFormLayout;
    fields->addRow("名称", nameEntry_);  // a text label made here is the field's buddy
    fields->addRow("类型", kindSelect_);
    auto* markersTitle = new QLabel("标记文件");
    markersTitle->setBuddy(markersEntry_);
    fields->addRow(markersTitle, markerRow);
    auto* form = new QVBoxLayout;
    form->addWidget(new QLabel("新增自定义规则"));
    form->addLayout(fields);
    form->addWidget(addBtn);

    connect(help, &QPushButton::clicked, this,
            [this] { dialogs::info(this, "标记文件", kMarkerHelp); });
    connect(addBtn, &QPushButton::clicked, this, [this] { addRule(); });
    connect(nameEntry_, &QLineEdit::returnPressed, this, [this] { addRule(); });
    return form;
  }

  // The rule is kept for this run either way; a failed save is said, or it would be lost at exit.
  void save() {
    if (base::Error err = cfg_.Save()) dialogs::error(this, "保存设置失败", qs(words::say(err)));
  }

  std::vector<junk::Rule>& rules() {
    if (!cfg_.CustomRules) cfg_.CustomRules.emplace();
    return *cfg_.CustomRules;
  }

  void addRule() {
    QString name = nameEntry_->text().trimmed();
    if (name.isEmpty()) {
      dialogs::info(this, "提示", "请输入目录或文件名称。");
      return;
    }
    // A rule names one entry; a path would never match a name, and say nothing of it.
    if (name.contains('/')) {
      dialogs::info(this, "提示",
                    "名称不能包含“/”：规则按单个目录或文件的名称匹配（如 build），不能是路径。");
      return;
    }
    junk::Kind kind = kindSelect_->currentText() == "文件" ? junk::KindFile : junk::KindDir;
    rules().push_back({fsPath(name), kind, splitMarkers(markersEntry_->text())});
    save();
    nameEntry_->clear();
    markersEntry_->clear();
    fillList();
  }

  // Removes the rule the row showed. The list may be out of date (another window changed the
  // rules), so the index is only a hint: the rule itself decides, and a rule that is gone is left.
  void deleteRule(size_t index, const junk::Rule& shown) {
    std::vector<junk::Rule>& list = rules();
    if (index >= list.size() || !(list[index] == shown)) {
      auto it = std::find(list.begin(), list.end(), shown);
      if (it == list.end()) return fillList();
      index = static_cast<size_t>(it - list.begin());
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    save();
    fillList();
  }

  void fillList() {
    customList_->clear();
    const std::vector<junk::Rule> list = cfg_.CustomRules.value_or(std::vector<junk::Rule>{});
    for (size_t i = 0; i < list.size(); ++i) {
      const junk::Rule& r = list[i];
      auto* row = new QWidget;
      auto* layout = new QHBoxLayout(row);
      layout->setContentsMargins(4, 2, 4, 2);
      layout->addWidget(new ElidedLabel(qs(r.Name)));
      layout->addWidget(new QLabel(kindName(r.Kind)));
      layout->addWidget(new ElidedLabel(join(r.Markers, ", ")));
      layout->addStretch();
      auto* del = new QPushButton("删除");
      layout->addWidget(del);
      // Queued: the list is rebuilt, and the pressed button with it, only after its click ends.
      connect(
          del, &QPushButton::clicked, this, [this, i, r] { deleteRule(i, r); },
          Qt::QueuedConnection);
      auto* item = new QListWidgetItem(customList_);
      item->setSizeHint(QSize(0, row->sizeHint().height()));
      customList_->setItemWidget(item, row);
    }
  }

  config::Config& cfg_;
  QLineEdit* nameEntry_;
  QComboBox* kindSelect_;
  QLineEdit* markersEntry_;
  QListWidget* customList_;
};

}  // namespace

QWidget* showSettings(QWidget* win, config::Config& cfg) {
  auto* w = new SettingsWindow(win, cfg);
  w->show();
  return w;
}

}  // namespace kelvo::ui
