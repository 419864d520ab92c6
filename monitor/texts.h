#pragma once
// Every fixed text the user sees, in one place.
#include "monitor/ui_text.h"

inline constexpr UiChar WindowTitleText[] = UI_TEXT("USB барометр");

inline constexpr UiChar StatusDisconnectedText[] = UI_TEXT("Устройство не подключено");
inline constexpr UiChar StatusConnectedText[] = UI_TEXT("Устройство подключено");

inline constexpr UiChar TendencyClearText[] = UI_TEXT("Ясно");
inline constexpr UiChar TendencyPartlyCloudyText[] = UI_TEXT("Малооблачно");
inline constexpr UiChar TendencyCloudyText[] = UI_TEXT("Облачно");
inline constexpr UiChar TendencyRainLikelyText[] = UI_TEXT("Облачно, возможны осадки");

// After the weather tooltip when the window shows sea-level pressure.
inline constexpr UiChar SeaLevelTooltipSuffixText[] = UI_TEXT(" (давление на уровне моря)");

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

// The desktop's notification of a fast fall: "За 3 ч: −3.8 гПа (−2.9 мм рт. ст.)".
inline constexpr UiChar FallWarningTitleText[] = UI_TEXT("Давление быстро падает");
inline constexpr UiChar FallWarningLeadText[] = UI_TEXT("За 3 ч: ");
