// Every text and menu number the program asks the language catalogues for, in one place:
// the catalogue test checks both catalogues against these lists. docs/language-catalogues.md
// says where each number is used.
#pragma once

namespace kalvo {

// Text numbers: column titles 0-7 and 10-18, tooltips keyed by toolbar command, and the
// texts of the windows, boxes, status bar, journal and error log.
inline constexpr unsigned kLanguageStringNumbers[] = {
    0,    1,    2,    3,    4,    5,    6,    7,    10,   11,   12,   13,   14,   15,   16,   17,
    18,   102,  111,  113,  121,  122,  135,  136,  138,  139,  140,  145,  223,  224,  225,  229,
    2000, 2001, 2002, 2003, 2010, 2011, 2012, 2020, 2021, 2022, 2023, 2024, 2027, 2028, 2030, 2031,
    2032, 2033, 2034, 2035, 2036, 2037, 2046, 2047, 2048, 2049, 2050, 2051, 2064, 2065, 2070, 2071,
    2080, 2081, 2082, 2083, 2084, 2090, 2091, 2092, 3003, 3004, 3005, 3006, 3011, 3012, 3013, 3014,
    3015, 3016, 3017, 3021, 3022, 3023, 3024, 3025, 3026, 3031, 3032, 3033, 3037, 3038, 3039, 3041,
    3043, 3044, 3050, 3061, 4000, 4001, 4002, 4003, 4004, 4005, 4006, 4007, 4008, 4009, 4010, 4011,
    4012, 4013, 4014, 4015, 4016, 4017, 4019, 4020, 4021, 4022, 4023, 4024, 4025, 4026, 4027, 4028,
    4029, 4030, 4031, 4032, 4033, 4034, 4035, 4036, 4037, 4038, 4039, 4041, 4042, 4043, 4044, 4045,
    4046, 4047, 4048, 4049, 4050, 4051, 4052, 4053, 4054, 4055, 4056, 4057, 4058, 4060, 4061, 4062,
    4063, 4065, 4066, 4067, 4068, 4077, 4078, 4079, 4087, 4091, 4120, 4121, 4122, 4123, 4124, 4125,
    4126, 4127, 4128, 4129, 4130, 4131, 4132, 4133, 4134, 4135, 4136, 4137, 4190, 4191, 4192, 4193,
    4194, 4195, 4196, 4200, 4201, 4202, 4210, 4211, 4212, 4213, 4214,
};

// Texts used as printf formats, with the conversions they must hold in this order (both
// catalogues alike); every other text holds no conversion.
struct LanguageFormat {
  unsigned id;
  const char* conversions;
};
inline constexpr LanguageFormat kLanguageFormats[] = {
    {2028, "ss"}, {2037, "ss"}, {4000, "s"},   {4001, "s"}, {4012, "X"}, {4013, "d"},  {4014, "s"},
    {4017, "s"},  {4028, "s"},  {4030, "s"},   {4042, "s"}, {4053, "s"}, {4066, "s"},  {4077, "s"},
    {4087, "d"},  {4091, "s"},  {4134, "ddd"}, {4136, "s"}, {4192, "s"}, {4202, "ss"}, {4214, "s"},
};

// Menus: 100 main window menu bar, 101 tray icon popup, 141 call list popup.
inline constexpr unsigned kLanguageMenuNumbers[] = {100, 101, 141};
// The commands each menu carries.
inline constexpr unsigned kMainMenuCommands[] = {102, 103, 105, 111, 113, 121, 122, 131, 133, 135,
                                                 136, 138, 139, 140, 142, 143, 144, 145, 146, 150};
inline constexpr unsigned kTrayMenuCommands[] = {102, 105, 111, 113, 121, 122, 131, 138, 139};
inline constexpr unsigned kCallListMenuCommands[] = {135, 136, 142, 143, 144, 145, 146};

}  // namespace kalvo
