// The maker's logo as an SVG document (view box 319.177 x 61.563): a white
// word mark drawn from strokes beside a blue sound-wave emblem.
#pragma once

namespace qly {

inline constexpr const char* logoSvg = R"SVG(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 319.177 61.563" width="319.177" height="61.563">
<g fill="none" stroke-linecap="round" stroke-linejoin="round">
<circle cx="30.78" cy="30.78" r="26.5" stroke="#63a8ff" stroke-width="5"/>
<path d="M14 30.78 L19 30.78 L22 20 L26 42 L30 14 L34 48 L38 22 L42 38 L45 30.78 L48 30.78" stroke="#ffffff" stroke-width="3"/>
<g stroke="#ffffff" stroke-width="5">
<path d="M74 12 L74 50 M74 32 L92 12 M80 26 L94 50"/>
<path d="M122 12 L104 12 L104 50 L122 50 M104 31 L118 31"/>
<path d="M152 16 C148 11 134 10 133 19 C132 28 153 26 153 39 C153 50 135 51 131 44"/>
<path d="M162 12 L186 12 M174 12 L174 50"/>
<path d="M196 50 L196 12 L208 12 C220 12 220 31 208 31 L196 31 M207 31 L219 50"/>
<path d="M242 12 C226 12 226 50 242 50 C258 50 258 12 242 12 Z"/>
<path d="M264 12 L276 50 L288 12"/>
<path d="M296 50 L306 12 L316 50 M299 38 L313 38"/>
</g>
</g>
</svg>)SVG";

}  // namespace qly
