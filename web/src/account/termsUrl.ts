// Keep in step with the shell's TERMS_PAGE_URL build setting.
export const termsUrl: string =
  import.meta.env.VITE_TERMS_URL || 'https://www.velquor.example/terms';

// The party the terms are published by.
export const termsCompany: string = import.meta.env.VITE_TERMS_COMPANY || 'Velquor, Inc.';
