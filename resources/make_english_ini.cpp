// Makes "English.ini" from the built-in texts of the windows.
//
//   brivel_make_english_ini --write FILE   writes the file
//   brivel_make_english_ini --check FILE   exits 1 when FILE differs from what it would write
//
// The windows are built with an empty language folder and a scratch registry, so
// neither an existing language file nor the user's settings colour the result.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

#include "dialogs/frmBVSetup.h"
#include "dialogs/frmBitSetting.h"
#include "dialogs/frmChkUpdate.h"
#include "dialogs/frmDiscInfo.h"
#include "dialogs/frmDriveInfo.h"
#include "dialogs/frmDiscLib.h"
#include "dialogs/frmSplash.h"
#include "dialogs/frmThanks.h"
#include "mainwindow/frmBrivel2.h"
#include "ui/LanguageAppliers.h"
#include "platform/Registry.h"

namespace {

struct Section {
  std::string name;
  std::vector<std::pair<std::string, QString>> texts;
};

QByteArray Render(const std::vector<Section>& sections) {
  QByteArray out = "; Brivel language file: English, the program's built-in texts.\r\n";
  for (const Section& section : sections) {
    out += "\r\n[" + QByteArray::fromStdString(section.name) + "]\r\n";
    for (const auto& [key, text] : section.texts)
      out += QByteArray::fromStdString(key) + "=" + ui::QuoteValue(text).toUtf8() + "\r\n";
  }
  return out;
}

// A dialog's control texts with its message texts behind them (only the message keys it
// uses: numbers between them without a text are left out).
template <class Dialog>
Section DialogSection(const char* className, const char* formName) {
  Dialog dialog(nullptr);
  Section section{className, ui::CollectFormTexts(&dialog, formName, true)};
  for (auto& message : dialog.smlMsg->Collect())
    if (!message.second.isEmpty()) section.texts.push_back(std::move(message));
  return section;
}

std::vector<Section> CollectAll() {
  std::vector<Section> sections;
  {
    TBVSetup setup(nullptr);
    sections.push_back({"TBVSetup", ui::CollectFormTexts(&setup, "BVSetup", true)});
  }
  sections.push_back(DialogSection<TDiscInfo>("TDiscInfo", "DiscInfo"));
  sections.push_back(DialogSection<TDiscLib>("TDiscLib", "DiscLib"));
  sections.push_back(DialogSection<TBitSetting>("TBitSetting", "BitSetting"));
  sections.push_back(DialogSection<TDriveInfo>("TDriveInfo", "DriveInfo"));
  {
    TSplash splash(nullptr);
    sections.push_back({"TSplash", ui::CollectFormTexts(&splash, "Splash", false)});
  }
  {
    TThanks thanks(nullptr);
    sections.push_back({"TThanks", ui::CollectFormTexts(&thanks, "Thanks", true)});
  }
  {
    // The update check has message texts only.
    Section section{"TChkUpdate", {}};
    const std::vector<QString> messages = TChkUpdate::BuiltInMessages();
    for (size_t i = 0; i < messages.size(); ++i)
      section.texts.emplace_back("Str" + std::to_string(i), messages[i]);
    sections.push_back(std::move(section));
  }
  {
    // The main window's caption is not translated; its messages follow its controls.
    TfrmMain main(TfrmMain::StartUp::kLayoutOnly);
    Section section{"TfrmMain", ui::CollectFormTexts(&main, "frmMain", false)};
    for (auto& message : main.smlMsg->Collect()) section.texts.push_back(std::move(message));
    sections.push_back(std::move(section));
  }
  return sections;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 3 || (args[1] != "--write" && args[1] != "--check")) {
    std::fprintf(stderr, "usage: brivel_make_english_ini --write|--check FILE\n");
    return 2;
  }
  QTemporaryDir scratch;
  if (!scratch.isValid()) return 2;
  ui::SetLanguageFolderForTesting(scratch.path());
  platform::registry::SetRegistryFile(QDir(scratch.path()).filePath("registry").toStdString());

  const QByteArray text = Render(CollectAll());
  QFile file(args[2]);
  if (args[1] == "--write") {
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(args[2]));
      return 1;
    }
    return 0;
  }
  if (!file.open(QIODevice::ReadOnly) || file.readAll() != text) {
    std::fprintf(stderr, "%s is not current: build the target update_english_ini\n",
                 qPrintable(args[2]));
    return 1;
  }
  return 0;
}
