/*
 * Picks the text catalogue by the locale's language alone. The delegate's load passes straight to
 * the lookup, which throws for the same locales that isSupported refuses.
 */
#include "l10n/app_localizations.h"

#include "l10n/app_localizations_en.h"
#include "support/errors.h"

namespace quenrith {

namespace {

QString languageCode(const QLocale& locale)
{
    // Territory and script are dropped, so en_US and en_GB both give "en" and share one catalogue.
    return QLocale::languageToCode(locale.language());
}

} // namespace

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale)
{
    if (languageCode(locale) == QLatin1String("en")) {
        return std::make_unique<AppLocalizationsEn>(QStringLiteral("en"));
    }
    throw DataError("AppLocalizations.delegate failed to load unsupported locale \"" + locale.name().toStdString()
        + "\". This is likely an issue with the localizations generation tool. Please report this fault to the "
          "launcher's developers, naming the locale.");
}

bool AppLocalizationsDelegate::isSupported(const QLocale& locale) const
{
    return languageCode(locale) == QLatin1String("en");
}

std::unique_ptr<AppLocalizations> AppLocalizationsDelegate::load(const QLocale& locale) const
{
    return lookupAppLocalizations(locale);
}

bool AppLocalizationsDelegate::shouldReload(const AppLocalizationsDelegate&) const
{
    // The delegate has no fields, so a new one can't call for other texts.
    return false;
}

} // namespace quenrith
