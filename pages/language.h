// The two languages of the interface. The text table and the pages number them (0 Chinese,
// 1 English); config.ini stores the choice as "language_set" ("true" for English).
#pragma once

enum class Language { Chinese, English };

// The language's number in the text table.
constexpr int language_number(Language language) {
    return language == Language::English ? 1 : 0;
}
// The language of a number of the text table; anything but 1 is Chinese.
constexpr Language language_of_number(int number) {
    return number == 1 ? Language::English : Language::Chinese;
}
