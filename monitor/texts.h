#pragma once
// Every fixed text the window shows, in its language, in one place: its
// captions, units, tooltips, menu, notifications and message boxes, which
// the reader's page and MQTT discovery repeat. Not here, by their nature:
// the messages on standard error, in English as the reader's, which the code
// that finds the fault words (window_options.cpp, access_warning_linux.cpp);
// the numbers' own forms (FormatValueText); the system's words for an error
// (Windows' FormatMessage); and the login entry's name and comments, which
// are the menu entry's (resources/usb-barometer.desktop).
#include <cstddef>
#include <iterator>

#include "monitor/pressure_tendency.h"
#include "monitor/ui_text.h"

inline constexpr UiChar WindowTitleText[] = UI_TEXT("USB барометр");

// What the status picture's tooltip tells: whether the barometer is there,
// then the weather its picture shows.
enum class StatusTip { Disconnected, Connected, Clear, PartlyCloudy, Cloudy, RainLikely };

struct StatusTipRow {
  StatusTip Tip;
  const UiChar* Text;
};
inline constexpr StatusTipRow StatusTipTexts[] = {
    {StatusTip::Disconnected, UI_TEXT("Устройство не подключено")},
    {StatusTip::Connected, UI_TEXT("Устройство подключено")},
    {StatusTip::Clear, UI_TEXT("Ясно")},
    {StatusTip::PartlyCloudy, UI_TEXT("Малооблачно")},
    {StatusTip::Cloudy, UI_TEXT("Облачно")},
    {StatusTip::RainLikely, UI_TEXT("Облачно, возможны осадки")},
};

// The table is indexed by the state: each row must sit at its own number.
constexpr bool StatusTipTextsInOrder() {
  for (std::size_t i = 0; i < std::size(StatusTipTexts); ++i) {
    if (static_cast<std::size_t>(StatusTipTexts[i].Tip) != i) return false;
  }
  return true;
}
static_assert(StatusTipTextsInOrder() &&
              std::size(StatusTipTexts) == static_cast<std::size_t>(StatusTip::RainLikely) + 1);

// The state's own text, before the poll adds what it was chosen from.
constexpr const UiChar* StatusTipText(StatusTip tip) { return StatusTipTexts[static_cast<std::size_t>(tip)].Text; }

// After the weather tooltip when the window shows sea-level pressure.
inline constexpr UiChar SeaLevelTooltipSuffixText[] = UI_TEXT(" (давление на уровне моря)");
// And with a correction in force: " (поправка +0.8 гПа)".
inline constexpr UiChar PressureOffsetLeadText[] = UI_TEXT(" (поправка ");

inline constexpr UiChar PressureCaptionText[] = UI_TEXT("Давление:");
inline constexpr UiChar MmHgUnitText[] = UI_TEXT("мм рт. ст.");
inline constexpr UiChar HpaUnitText[] = UI_TEXT("гПа");
inline constexpr UiChar AltitudeCaptionText[] = UI_TEXT("Высота над морем:");
inline constexpr UiChar MetresUnitText[] = UI_TEXT("метров");
inline constexpr UiChar TemperatureCaptionText[] = UI_TEXT("Температура:");
inline constexpr UiChar CelsiusUnitText[] = UI_TEXT("°C");

// The window's menu: on Windows in its system menu, on Linux on a right click.
inline constexpr UiChar BarographMenuText[] = UI_TEXT("Барограф…");
inline constexpr UiChar AutostartMenuText[] = UI_TEXT("Запускать при входе в систему");

// With a log, the weather's tooltip goes on with the change over 3 hours:
// "Облачно · за 3 ч: −2.4 гПа, падает".
inline constexpr UiChar ThreeHourLeadText[] = UI_TEXT(" · за 3 ч: ");
inline constexpr UiChar ThreeHourUnknownText[] = UI_TEXT("пока нет данных");
inline constexpr UiChar MinusSignText[] = UI_TEXT("−");

struct TrendWord {
  TendencyWord Word;
  const UiChar* Text;
};

// The 3-hour change's words in the window's language, as marine forecasts
// in Russian put them.
inline constexpr TrendWord TrendWords[] = {
    {TendencyWord::Unknown, UI_TEXT("")},
    {TendencyWord::Steady, UI_TEXT("без изменений")},
    {TendencyWord::RisingSlowly, UI_TEXT("медленно растёт")},
    {TendencyWord::Rising, UI_TEXT("растёт")},
    {TendencyWord::RisingQuickly, UI_TEXT("быстро растёт")},
    {TendencyWord::RisingVeryRapidly, UI_TEXT("очень быстро растёт")},
    {TendencyWord::FallingSlowly, UI_TEXT("медленно падает")},
    {TendencyWord::Falling, UI_TEXT("падает")},
    {TendencyWord::FallingQuickly, UI_TEXT("быстро падает")},
    {TendencyWord::FallingVeryRapidly, UI_TEXT("очень быстро падает")},
    {TendencyWord::NowRising, UI_TEXT("теперь растёт")},
    {TendencyWord::NowFalling, UI_TEXT("теперь падает")},
};

// The table is indexed by the word: each row must sit at its own number.
constexpr bool TrendWordsInOrder() {
  for (std::size_t i = 0; i < std::size(TrendWords); ++i) {
    if (static_cast<std::size_t>(TrendWords[i].Word) != i) return false;
  }
  return true;
}
static_assert(TrendWordsInOrder() && std::size(TrendWords) == static_cast<std::size_t>(TendencyWord::NowFalling) + 1);

// The desktop's notification of a fast fall: "За 3 ч: −3.8 гПа (−2.9 мм рт. ст.)".
inline constexpr UiChar FallWarningTitleText[] = UI_TEXT("Давление быстро падает");
inline constexpr UiChar FallWarningLeadText[] = UI_TEXT("За 3 ч: ");

// Why a menu entry did not do what was asked: one of these leads, then the
// reason on a line of its own, shown in a message box over the window.
inline constexpr UiChar AutostartOnFailedText[] = UI_TEXT("Не удалось включить запуск при входе в систему:\n");
inline constexpr UiChar AutostartOffFailedText[] = UI_TEXT("Не удалось выключить запуск при входе в систему:\n");
inline constexpr UiChar BarographFailedText[] = UI_TEXT("Не удалось показать барограф:\n");
inline constexpr UiChar CloseButtonText[] = UI_TEXT("Закрыть");
// "в пути к журналу есть управляющий символ U+000A, а в строке запуска ему не место."
inline constexpr UiChar InLogPathText[] = UI_TEXT("в пути к журналу");
inline constexpr UiChar InProgramPathText[] = UI_TEXT("в пути к программе");
inline constexpr UiChar InOptionsText[] = UI_TEXT("в параметрах окна");
inline constexpr UiChar ControlCharacterText[] = UI_TEXT(" есть управляющий символ ");
inline constexpr UiChar NoPlaceInEntryText[] = UI_TEXT(", а в строке запуска ему не место.");
inline constexpr UiChar NotUtf8Text[] =
    UI_TEXT(" есть байты не в UTF-8, а запись автозапуска может быть только в UTF-8.");
inline constexpr UiChar ProgramUnknownText[] = UI_TEXT("не удалось узнать путь к самой программе.");
inline constexpr UiChar ProgramGoneText[] = UI_TEXT("программы больше нет на диске: ");
inline constexpr UiChar NoConfigFolderText[] =
    UI_TEXT("неизвестна папка настроек: не заданы ни XDG_CONFIG_HOME, ни HOME.");
// A file or folder and what went wrong with it: "не удалось записать ПУТЬ: нет места на диске."
inline constexpr UiChar CannotWriteText[] = UI_TEXT("не удалось записать ");
inline constexpr UiChar CannotRemoveText[] = UI_TEXT("не удалось удалить ");
inline constexpr UiChar CannotMakeFolderText[] = UI_TEXT("не удалось создать папку ");
inline constexpr UiChar CannotDrawText[] = UI_TEXT("не удалось нарисовать его по журналу ");
inline constexpr UiChar CannotOpenViewerText[] = UI_TEXT("не удалось открыть картинку ");
inline constexpr UiChar ViewerNotStartedText[] = UI_TEXT(": не запускается xdg-open.");
inline constexpr UiChar NoTemporaryFolderText[] = UI_TEXT("неизвестна временная папка.");
// No program opens PNG: the picture's folder is opened in its place.
inline constexpr UiChar NoPictureViewerText[] =
    UI_TEXT("Нет программы, которая открывает картинки PNG.\nБарограф сохранён в ");
inline constexpr UiChar PictureFolderOpenedText[] = UI_TEXT(";\nоткрыта его папка.");
// The pictures' folder, when it is not this user's alone.
inline constexpr UiChar FolderOfOtherUserText[] = UI_TEXT(" принадлежит другому пользователю");
inline constexpr UiChar FolderOpenToOthersText[] = UI_TEXT(" открыта другим пользователям");
inline constexpr UiChar NotAFolderText[] = UI_TEXT(" — не папка");
inline constexpr UiChar FolderWordText[] = UI_TEXT("папка ");
// System errors by their cause; any other is told by its number.
inline constexpr UiChar NoAccessText[] = UI_TEXT("нет доступа");
inline constexpr UiChar DiskFullText[] = UI_TEXT("нет места на диске");
inline constexpr UiChar QuotaText[] = UI_TEXT("исчерпана дисковая квота");
inline constexpr UiChar ReadOnlyText[] = UI_TEXT("файловая система только для чтения");
inline constexpr UiChar NoSuchFolderText[] = UI_TEXT("нет такой папки");
inline constexpr UiChar NotFolderOnPathText[] = UI_TEXT("часть пути — не папка");
inline constexpr UiChar InputOutputText[] = UI_TEXT("ошибка ввода-вывода");
inline constexpr UiChar OtherErrorText[] = UI_TEXT("системная ошибка ");
