// The maker's logo as an SVG document (view box 319.177 x 61.563): a white
// word mark, the maker's name KESTROVAN drawn from strokes, beside a blue
// sound-wave emblem.
#pragma once

namespace qly {

inline constexpr const char* logoSvg = R"SVG(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 319.177 61.563" width="319.177" height="61.563">
<g fill="none" stroke-linecap="round" stroke-linejoin="round">
<circle cx="30.78" cy="30.78" r="26.5" stroke="#63a8ff" stroke-width="5"/>
<path d="M14 30.78 L19 30.78 L22 20 L26 42 L30 14 L34 48 L38 22 L42 38 L45 30.78 L48 30.78" stroke="#ffffff" stroke-width="3"/>
<g stroke="#ffffff" stroke-width="4.5">
<path d="M70 12 L70 50 M70 31 L87 12 M75 25 L88 50"/>
<path d="M114.5 12 L97.5 12 L97.5 50 L114.5 50 M97.5 31 L110.5 31"/>
<path d="M142 16 C139 11 127.5 10 126.6 19 C125.8 28 143 26 143 39 C143 50 128.3 51 125 44"/>
<path d="M152.5 12 L170.5 12 M161.5 12 L161.5 50"/>
<path d="M180 50 L180 12 L189 12 C198 12 198 31 189 31 L180 31 M188 31 L198 50"/>
<path d="M216.5 12 C204.5 12 204.5 50 216.5 50 C228.5 50 228.5 12 216.5 12 Z"/>
<path d="M235 12 L244 50 L253 12"/>
<path d="M262.5 50 L271.5 12 L280.5 50 M265.5 38 L277.5 38"/>
<path d="M290 50 L290 12 L308 50 L308 12"/>
</g>
</g>
</svg>)SVG";

}  // namespace qly
