// Library sheets (the GraphQL playground's) embed their web fonts as data URLs,
// several hundred kilobytes that every start would pay for. The theme's font
// stacks fall back to the system fonts, so those faces are dropped.
const dropEmbeddedFonts = {
  postcssPlugin: 'drop-embedded-fonts',
  AtRule: {
    'font-face': (rule) => {
      if (/url\(\s*["']?data:(font|application)\//i.test(rule.toString())) rule.remove();
    },
  },
};

export default {
  plugins: [
    dropEmbeddedFonts,
    (await import('tailwindcss')).default,
    (await import('autoprefixer')).default,
  ],
};
